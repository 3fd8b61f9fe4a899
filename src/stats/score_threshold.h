// The score a record's alignments must pass, set by -E: during the search, and with
// --calibrated once more after grouping. -O may raise it further while a record is
// searched (hits/output_limit).
#pragma once

#include <cstdint>

namespace velk {

// The threshold of the search, for statistics lengths m (the first-file record) and n (the
// second file). With --calibrated, -E filters the final E-values instead: the search keeps
// what -E 1000 keeps, with the threshold of a pair of 1 Mb records at most.
int64_t search_threshold(int64_t m, int64_t n);

// With --calibrated, the threshold -E sets on the final E-values, applied after grouping.
int64_t final_threshold(int64_t m, int64_t n);

}  // namespace velk
