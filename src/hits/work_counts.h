// The counters and CPU times of one strand's work, which the run report prints. A feature
// holds them for the chunk in progress (hits/feature.h); the hit judge, the grouping and a
// test count into one of their own.
#pragma once

#include <cstdint>

#include "base/numeric.h"

namespace velk {

// The times are microseconds of the CPU time of the threads that did the work, each counted
// once (base/parallel.h).
struct work_counts {
  int64_t time_preproc = 0;
  int64_t time_chain = 0;
  int64_t time_align = 0;
  int64_t time_postproc = 0;
  int64_t nb_keys_removed = 0;
  int64_t nb_single_hits = 0;
  int64_t nb_single_hit_tests = 0;
  int64_t nb_single_hit_extensions = 0;
  int64_t nb_chains_built = 0;
  // The two counts the hit-processing thread keeps while the scan counts on: a line apart.
  alignas(kCacheLine) int64_t nb_align_tested = 0;
  int64_t nb_align_detected = 0;
  alignas(kCacheLine) int64_t nb_grouping_tests = 0;
  int64_t nb_align_postprocessed = 0;
  int64_t nb_align_linked = 0;

  // Adds every counter and time of `other`.
  work_counts& operator+=(const work_counts& other);
};

}  // namespace velk
