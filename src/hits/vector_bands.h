// The link alignment on 16-lane vectors, where the processor has them (AVX-512): the same
// cells, the same X-drop and the same integers as the scalar band of hits/extension, so
// every result is the scalar result. The scalar band stays for every problem the vectors
// cannot hold exactly.
#pragma once

#include <cstdint>

#include "hits/extension.h"

namespace velk {

// 32-bit copies of score_table for the vectors, by first base and by second base.
// Loaded lazily from score_table by the thread that uses them; `reset` asks for a new load
// (the table may have changed since).
struct vector_scores {
  int32_t by_first[32][32];   // [first][second]
  int32_t by_second[32][32];  // [second][first]
  bool loaded = false;
  bool usable = false;  // every entry small enough for 32-bit lanes

  void reset() { loaded = false; }
  void load();
};

// True when this processor runs the vector band.
bool vectors_available();

// The link alignment of hits/extension.h on vectors. Returns false, computing nothing, when
// the problem is one the vectors cannot hold exactly; `scores` is loaded first if needed.
bool vector_link_alignment(vector_scores& scores, const sequence_pair& s, int64_t p1, int64_t d1,
                           int64_t p2, int64_t d2, int64_t t, int64_t& result);

}  // namespace velk
