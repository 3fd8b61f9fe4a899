#include "stats/score_threshold.h"

#include <algorithm>

#include "base/parameters.h"
#include "stats/calibration.h"
#include "stats/karlin.h"

namespace velk {

namespace {

// The search's E-value with --calibrated: high enough that the alignments -E keeps after
// grouping were not cut before it.
constexpr double kCalibratedSearchEvalue = 1000.0;

}  // namespace

int64_t search_threshold(int64_t m, int64_t n) {
  if (!params().gv_calibrated)
    return computeScoreThreshold(m, n, params().gv_K, params().gv_lambda, params().gv_evalue);
  return calibrated_threshold(m, n, std::max(params().gv_evalue, kCalibratedSearchEvalue));
}

int64_t final_threshold(int64_t m, int64_t n) {
  return calibrated_threshold(m, n, params().gv_evalue);
}

}  // namespace velk
