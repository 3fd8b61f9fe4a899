// Post-processing: joins neighbouring alignments of one strand worker's list that follow
// one another on both sequences on nearby diagonals, in windows of growing size.
#pragma once

#include <cstdint>

namespace velk {

struct feature;

// Groups the feature's alignment list (not empty); `second_set_size` is the total size of
// the second sequence set. Does nothing but end the list when -w is not above 1.
void group_alignments(feature& f, int64_t second_set_size);

}  // namespace velk
