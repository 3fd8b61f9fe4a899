#include "align/display.h"

#include <cstring>

#include "align/banded_alignment.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"
#include "stats/hit_criterion.h"

namespace velk {
namespace {

constexpr int64_t kGroupColumns = alignment_display::kGroupColumns;
constexpr int64_t kLastColumn = kGroupColumns - 1;

// The display region routines report under one name each, in both messages.
constexpr region_name_table kDisplayNames{{"display_alignment_SG_Border_noflush"},
                                          {"display_right_alignment_SG_Border_noflush"},
                                          {"display_left_alignment_SG_Border_noflush"}};

// Cuts a number line whose mark runs past the group's end at column c, so that no partial
// mark is printed: at c when c is a blank, else at the blank before the mark, else at 0.
void cut_number_line(char* line, int64_t c) {
  if (line[c] == '\0') return;
  int64_t cut = c;
  if (line[c] != ' ') {
    cut = c - 1;
    while (cut > 0 && line[cut] != ' ') --cut;
  }
  line[cut] = '\0';
}

// A mark "|n" starts at column c and is written only when it ends at or before the last
// column; it may run over the following columns.
void number_cell(char* line, int64_t c, char letter, int64_t n) {
  if (letter != '-' && n % 10 == 0 && c + decimal_width(n) <= kLastColumn) {
    std::snprintf(line + c, static_cast<size_t>(kGroupColumns + 1 - c), "|%ld", n);
  } else if (line[c] == '\0') {
    line[c] = ' ';
  }
}

char pair_marker(uint8_t code1, uint8_t code2) {
  const int class1 = base_class(code1);
  const int class2 = base_class(code2);
  if (class1 == class2) return '|';
  return (class1 ^ class2) == 2 ? ':' : '.';
}

}  // namespace

void alignment_display::display_flush() {
  const int64_t c = display_count_;
  if (c == 0) return;
  // In the order they are printed.
  char* const lines[] = {top_numbers_, first_letters_, markers_, second_letters_, bottom_numbers_};
  cut_number_line(top_numbers_, c);
  cut_number_line(bottom_numbers_, c);
  for (char* line : lines) line[c] = '\0';
  for (const char* line : lines) std::fprintf(out_, "%s\n", line);
  std::fprintf(out_, "\n");
  display_count_ = 0;
  for (char* line : lines) std::memset(line, 0, kGroupColumns + 1);
}

void alignment_display::display_column(const column& col) {
  const int64_t c = display_count_;
  number_cell(top_numbers_, c, col.first_letter, col.first_number);
  number_cell(bottom_numbers_, c, col.second_letter, col.second_number);
  first_letters_[c] = col.first_letter;
  markers_[c] = col.marker;
  second_letters_[c] = col.second_letter;
  if (++display_count_ == kGroupColumns) display_flush();
}

int alignment_display::display_alignment_MA(const uint8_t* first, const uint8_t* second,
                                            const MA& ma, int64_t query_chunk_size) {
  const bool reverse = ma.reverse != 0;
  // On the reverse strand a position on the reverse-complemented chunk is numbered by the
  // base's 1-based position on the forward chunk.
  auto first_number = [&](int64_t p) { return reverse ? query_chunk_size - p : p + 1; };
  for_each_column(
      ma, first, second, kDisplayNames, region_path_, [&](int32_t code, int64_t p, int64_t q) {
        if (is_pair_code(code)) {
          display_column({code_letter[first[p]], first_number(p), pair_marker(first[p], second[q]),
                          code_letter[second[q]], q + 1});
        } else if (is_first_base_code(code)) {
          display_column({code_letter[first[p]], first_number(p), ' ', '-', q + 1});
        } else {
          display_column({'-', first_number(p), ' ', code_letter[second[q]], q + 1});
        }
      });
  display_flush();
  return 0;
}

}  // namespace velk
