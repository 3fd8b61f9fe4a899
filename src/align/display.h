// The printed alignment of output mode 1: groups of 80 columns, each as five lines
// (first-sequence numbers, first-sequence letters, markers, second-sequence letters,
// second-sequence numbers) and an empty line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace velk {

struct MA;

// One printer of alignments, with the line buffers of the current group. Every alignment
// ends with a flush, so groups never mix two alignments. One thread at a time (the output
// step owns one).
class alignment_display {
 public:
  static constexpr int64_t kGroupColumns = 80;

  explicit alignment_display(FILE* out) : out_(out) {}

  // Prints the alignment of `ma`. `first` is the query chunk on the MA's strand, `second`
  // the second-file chunk; `query_chunk_size` numbers the reverse strand on the forward
  // chunk. Returns 0.
  int display_alignment_MA(const uint8_t* first, const uint8_t* second, const MA& ma,
                           int64_t query_chunk_size);

  // One column: letters ('-' for a gap), the marker, and the 1-based numbers of the two
  // bases (for a gap, of the gapped sequence's next base).
  struct column {
    char first_letter;
    int64_t first_number;
    char marker;
    char second_letter;
    int64_t second_number;
  };
  void display_column(const column& col);
  // Prints the current group, if any, and starts a new one.
  void display_flush();

 private:
  // Columns 0..79 of the group; every buffer is all NUL when a group starts.
  char top_numbers_[kGroupColumns + 1] = {};
  char first_letters_[kGroupColumns + 1] = {};
  char markers_[kGroupColumns + 1] = {};
  char second_letters_[kGroupColumns + 1] = {};
  char bottom_numbers_[kGroupColumns + 1] = {};
  int64_t display_count_ = 0;
  std::vector<int32_t> region_path_;  // reused from region to region
  FILE* out_;
};

}  // namespace velk
