/*
 * Builds a strand's work context once, then resets its per-chunk state for every query chunk,
 * leaving buffers and work counters untouched.
 */
#include "hits/feature.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "base/diagnostics.h"

namespace velk {

void InitFeature(feature** place) {
  feature* f = new (std::nothrow) feature;
  if (f == nullptr) allocation_error("feature");
  f->hits.allocate_buffer();
  *place = f;
}

void prepare_feature(feature& f, const uint8_t* query_data, int64_t query_length, int64_t reverse,
                     int64_t query_chunk, int64_t score_threshold) {
  hit_state& h = f.hits;
  h.alignments = ma_list{};
  h.subject_chunk = 0;
  h.diagonal_offset = 0;
  f.dots_printed = 0;
  // Cleared together with the threshold below: -O raises that threshold from these counts, so
  // neither may carry over.
  std::fill(std::begin(h.MAcount), std::end(h.MAcount), 0);
  h.score_threshold = score_threshold;
  // Only the pointer is kept, so the bases must outlive the chunk's scan.
  f.query_data = query_data;
  f.query_length = query_length;
  h.reverse = reverse;
  h.query_chunk = query_chunk;
}

}  // namespace velk
