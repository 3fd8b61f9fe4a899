#include "stats/score_threshold.h"

#include <algorithm>
#include <cmath>

#include "base/parameters.h"
#include "stats/calibration.h"
#include "stats/karlin.h"

namespace velk {

namespace {

// The search's E-value with --calibrated: high enough that the alignments -E keeps after
// grouping were not cut before it.
constexpr double kCalibratedSearchEvalue = 1000.0;
// ... and never above the threshold of that E-value on 1 Mb x 1 Mb bases: the search drops
// a run of seeds whose gap-free score is below its threshold, before extension, and so
// misses more chance alignments of every score as the threshold rises (random pairs of
// 4 Mb: 0.57 of the fitted count at scores 150 to 190, against 0.79 for 1 Mb pairs; held
// at the 1 Mb threshold, 0.7).
constexpr double kCalibratedSearchLength = 1e6;

// The largest score whose E-value on the area `length` squared, strands counted and no
// length correction, is above `evalue`.
int64_t area_threshold(double length, double evalue) {
  const calibrated_space& c = current_calibrated_space();
  const double above = static_cast<double>(c.strands) * c.fit.K * length * length / evalue;
  return static_cast<int64_t>(std::ceil(std::log(std::max(above, 1.0)) / c.fit.lambda)) - 1;
}

}  // namespace

int64_t search_threshold(int64_t m, int64_t n) {
  if (!params().gv_calibrated)
    return computeScoreThreshold(m, n, params().gv_K, params().gv_lambda, params().gv_evalue);
  const double e = std::max(params().gv_evalue, kCalibratedSearchEvalue);
  return std::min(calibrated_threshold(m, n, e), area_threshold(kCalibratedSearchLength, e));
}

int64_t final_threshold(int64_t m, int64_t n) {
  return calibrated_threshold(m, n, params().gv_evalue);
}

}  // namespace velk
