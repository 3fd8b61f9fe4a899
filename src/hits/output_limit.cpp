#include "hits/output_limit.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "hits/feature.h"

namespace velk {

int64_t score_bit_length(int64_t v) {
  int64_t b = 0;
  for (uint64_t u = v > 0 ? static_cast<uint64_t>(v) : 0; u != 0; u >>= 1) ++b;
  return b;
}

// Thread rule: called only by the thread that runs hit processing for `f`, so MAcount and
// score_threshold need no lock.
void record_candidate_score(feature& f, int64_t score) {
  const int64_t b = score_bit_length(score);
  f.MAcount[b] += 1;
  // 2^b - 1, the largest score of class b (b <= 63, so it fits).
  const int64_t class_top = static_cast<int64_t>((uint64_t{1} << b) - 1);
  if (f.MAcount[b] > gv_output_limit && f.score_threshold < class_top) {
    progress_text("\n");
    warning("-O limit reached => increasing score threshold");
    f.score_threshold = class_top;
    char line[64];
    std::snprintf(line, sizeof line, "the score threshold is now = %ld\n", f.score_threshold);
    progress_text(line);
  }
}

}  // namespace velk
