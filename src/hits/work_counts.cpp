/*
 * Merges one tally of work into another by plain, unsynchronised additions, so no other thread may
 * be writing either one meanwhile.
 */
#include "hits/work_counts.h"

namespace velk {

// The fields are listed by hand: a counter added to the struct needs its line here too, or merged
// totals silently miss it.
work_counts& work_counts::operator+=(const work_counts& other) {
  time_preproc += other.time_preproc;
  time_chain += other.time_chain;
  time_align += other.time_align;
  time_postproc += other.time_postproc;
  nb_keys_removed += other.nb_keys_removed;
  nb_single_hits += other.nb_single_hits;
  nb_single_hit_tests += other.nb_single_hit_tests;
  nb_single_hit_extensions += other.nb_single_hit_extensions;
  nb_align_tested += other.nb_align_tested;
  nb_chains_built += other.nb_chains_built;
  nb_align_detected += other.nb_align_detected;
  nb_grouping_tests += other.nb_grouping_tests;
  nb_align_postprocessed += other.nb_align_postprocessed;
  nb_align_linked += other.nb_align_linked;
  return *this;
}

}  // namespace velk
