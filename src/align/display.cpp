#include "align/display.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "align/banded_alignment.h"
#include "base/parameters.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"
#include "stats/hit_criterion.h"

namespace velk {
namespace {

constexpr int64_t kGroupColumns = 80;
constexpr int64_t kLastColumn = kGroupColumns - 1;

// The current group, process-wide: the display runs only on the output thread. Columns
// 0..79 of a group; every buffer is all NUL when a group starts.
char top_numbers[kGroupColumns + 1];
char first_letters[kGroupColumns + 1];
char markers[kGroupColumns + 1];
char second_letters[kGroupColumns + 1];
char bottom_numbers[kGroupColumns + 1];
int64_t display_count = 0;

// In the order they are printed.
char* const group_lines[] = {top_numbers, first_letters, markers, second_letters, bottom_numbers};

std::vector<int32_t> region_path;

// One column of the display. Numbers are 1-based positions as the user sees them.
struct column {
  char first_letter;
  int64_t first_number;
  char marker;
  char second_letter;
  int64_t second_number;
};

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

void display_flush() {
  const int64_t c = display_count;
  if (c == 0) return;
  cut_number_line(top_numbers, c);
  cut_number_line(bottom_numbers, c);
  for (char* line : group_lines) line[c] = '\0';
  FILE* out = output_stream();
  for (const char* line : group_lines) std::fprintf(out, "%s\n", line);
  std::fprintf(out, "\n");
  display_count = 0;
  for (char* line : group_lines) std::memset(line, 0, kGroupColumns + 1);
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

void display_column(const column& col) {
  const int64_t c = display_count;
  number_cell(top_numbers, c, col.first_letter, col.first_number);
  number_cell(bottom_numbers, c, col.second_letter, col.second_number);
  first_letters[c] = col.first_letter;
  markers[c] = col.marker;
  second_letters[c] = col.second_letter;
  if (++display_count == kGroupColumns) display_flush();
}

char pair_marker(uint8_t code1, uint8_t code2) {
  const int class1 = base_class(code1);
  const int class2 = base_class(code2);
  if (class1 == class2) return '|';
  return (class1 ^ class2) == 2 ? ':' : '.';
}

// The two chunks of one MA and how to number the first one.
struct display_context {
  const uint8_t* first;
  const uint8_t* second;
  bool reverse;
  int64_t query_chunk_size;

  // On the reverse strand a position on the reverse-complemented chunk is numbered by the
  // base's 1-based position on the forward chunk.
  int64_t first_number(int64_t p) const { return reverse ? query_chunk_size - p : p + 1; }

  void pair(int64_t p, int64_t q) const {
    display_column({code_letter[first[p]], first_number(p), pair_marker(first[p], second[q]),
                    code_letter[second[q]], q + 1});
  }
  void first_base(int64_t p, int64_t q) const {
    display_column({code_letter[first[p]], first_number(p), ' ', '-', q + 1});
  }
  void second_base(int64_t p, int64_t q) const {
    display_column({'-', first_number(p), ' ', code_letter[second[q]], q + 1});
  }
};

void display_segment(const display_context& d, int64_t q_start, int64_t s_start, int64_t size) {
  for (int64_t i = 0; i < size; ++i) d.pair(q_start + i, s_start + i);
}

void display_region(const display_context& d, const region& r, const char* name) {
  alignment_SG_Border(r, {name, name}, region_path);
  int64_t p = r.kind == region_kind::left ? r.pos1 - r.len1 : r.pos1;
  int64_t q = r.kind == region_kind::left ? r.pos2 - r.len2 : r.pos2;
  for (const int32_t code : region_path) {
    if (is_pair_code(code)) {
      d.pair(p++, q++);
    } else if (is_first_base_code(code)) {
      d.first_base(p++, q);
    } else if (is_second_base_code(code)) {
      d.second_base(p, q++);
    }
  }
}

void display_alignment_SG_Border_noflush(const display_context& d, const region& r) {
  display_region(d, r, "display_alignment_SG_Border_noflush");
}

void display_right_alignment_SG_Border_noflush(const display_context& d, const region& r) {
  display_region(d, r, "display_right_alignment_SG_Border_noflush");
}

void display_left_alignment_SG_Border_noflush(const display_context& d, const region& r) {
  display_region(d, r, "display_left_alignment_SG_Border_noflush");
}

}  // namespace

int display_alignment_MA(const uint8_t* first, const uint8_t* second, const MA& ma,
                         int64_t query_chunk_size) {
  const display_context d{first, second, ma.reverse != 0, query_chunk_size};
  for_each_segment(
      ma, first, second, [&d](int64_t q, int64_t s, int64_t n) { display_segment(d, q, s, n); },
      [&d](const region& r) {
        switch (r.kind) {
          case region_kind::left:
            display_left_alignment_SG_Border_noflush(d, r);
            break;
          case region_kind::middle:
            display_alignment_SG_Border_noflush(d, r);
            break;
          case region_kind::right:
            display_right_alignment_SG_Border_noflush(d, r);
            break;
        }
      });
  display_flush();
  return 0;
}

}  // namespace velk
