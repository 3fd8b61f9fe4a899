// --calibrated: the chance alignments the search itself reports on random sequence, for
// the K of the calibrated E-values.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/random_bases.h"

namespace velk {

struct chance_search {
  std::vector<int64_t> scores;  // of the alignments kept, in no particular order
  double area = 0;              // first times second bases searched, one strand
};

// Searches random pairs drawn with the backgrounds of the two files, forward strand, with the run's
// parameters and score table, and keeps every alignment above the score threshold of E-value
// `evalue` of the ungapped statistics, as grouping and the filter leave them. Uses up to `threads`
// threads; the result does not depend on their number. Main thread, before the search workers
// start.
chance_search search_random_pairs(const base_model background[2], double evalue, int64_t threads);

}  // namespace velk
