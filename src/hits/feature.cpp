#include "hits/feature.h"

#include <algorithm>
#include <iterator>

#include "base/diagnostics.h"

namespace velk {

void InitFeature(feature** place) {
  feature* f = new (std::nothrow) feature;
  if (f == nullptr) allocation_error("feature");
  f->buffer01.reset(new (std::nothrow) int64_t[kBuffer01Size + 1]);
  if (!f->buffer01) allocation_error("feature->buffer01");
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
