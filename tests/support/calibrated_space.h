// The calibrated search space that the E-value and threshold tests work their expected
// values out from: lambda 0.13, K 0.001 (0.02 of all chance alignments), H 0.15, one record
// in each file, both strands.
#pragma once

#include "stats/calibration.h"

namespace velk_test {

inline void set_sample_calibrated_space() {
  velk::calibrated_space s;
  s.fit.lambda = 0.13;
  s.fit.K = 0.001;
  s.fit.K_all = 0.02;
  s.fit.H = 0.15;
  s.first_records = 1;
  s.second_records = 1;
  s.strands = 2;
  velk::set_calibrated_space(s);
}

}  // namespace velk_test
