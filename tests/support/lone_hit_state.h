// A hit state with the counters it counts into and nothing else of a feature: what the tests
// of hit processing, CreateMA and the output limit build.
#pragma once

#include "hits/hit_state.h"
#include "hits/work_counts.h"

namespace velk_test {

struct lone_hit_state : velk::work_counts, velk::hit_state {
  // With its extension buffer when `buffer` (process_tuple_list needs it, CreateMA not).
  // The counters come first among the bases, so they exist before the hit state names them.
  explicit lone_hit_state(bool buffer = false)
      : velk::hit_state(static_cast<velk::work_counts&>(*this)) {
    if (buffer) allocate_buffer();
  }
};

}  // namespace velk_test
