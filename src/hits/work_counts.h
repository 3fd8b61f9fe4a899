// The counters and CPU times of one strand's work, which the run report prints, and the
// clock the times are read from. A feature holds them for the chunk in progress
// (hits/feature.h); the hit judge, hit processing, the grouping and a test count into one
// they are given.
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

// The clock a strand's time spans are read from: the CPU time of the thread the strand
// worker runs on, in microseconds.
struct strand_timer {
  // The reading that the next time span starts from.
  int64_t base = 0;
  // Set when `base` was read just before the scan starts (by the strand searched just before
  // on the same thread): the scan starts from it instead of reading the clock again.
  bool set = false;
};

}  // namespace velk
