// The printed alignment of output mode 1: groups of 80 columns, each as five lines
// (first-sequence numbers, first-sequence letters, markers, second-sequence letters,
// second-sequence numbers) and an empty line.
#pragma once

#include <cstdint>

namespace velk {

struct MA;

// Prints the alignment of `ma` on the output stream. `first` is the query chunk on the MA's
// strand, `second` the second-file chunk; `query_chunk_size` numbers the reverse strand on
// the forward chunk. Runs on one thread (the output step). Returns 0.
int display_alignment_MA(const uint8_t* first, const uint8_t* second, const MA& ma,
                         int64_t query_chunk_size);

}  // namespace velk
