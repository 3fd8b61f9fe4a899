#include "hits/feature.h"

#include <algorithm>
#include <iterator>

#include "base/diagnostics.h"

namespace velk {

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

void InitFeature(feature** place) {
  feature* f = new (std::nothrow) feature;
  if (f == nullptr) allocation_error("feature");
  f->buffer01.reset(new (std::nothrow) int64_t[kBuffer01Size + 1]);
  if (!f->buffer01) allocation_error("feature->buffer01");
  f->triplet_pairs = int_directtable<int64_t>(64, 64);
  *place = f;
}

void prepare_feature(feature& f, const uint8_t* query_data, int64_t query_length, int64_t reverse,
                     int64_t query_chunk, int64_t score_threshold) {
  f.alignments = ma_list{};
  f.subject_chunk = 0;
  f.diagonal_offset = 0;
  f.dots_printed = 0;
  std::fill(std::begin(f.MAcount), std::end(f.MAcount), 0);
  f.score_threshold = score_threshold;
  f.query_data = query_data;
  f.query_length = query_length;
  f.reverse = reverse;
  f.query_chunk = query_chunk;
}

}  // namespace velk
