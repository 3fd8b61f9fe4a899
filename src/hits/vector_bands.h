// The link alignment, the banded extension and the shifted diagonals of the diagonal walks on
// vectors of 16 32-bit lanes (or, for the two extensions of a region, 32 16-bit lanes), where
// the processor has them (AVX-512): the same cells, the same X-drop and the same integers as
// the scalar code of hits/extension, so every result is the scalar result. The scalar code
// stays for every problem the vectors cannot hold exactly.
#pragma once

#include <climits>
#include <cstdint>

#include "hits/extension.h"

namespace velk {

// 32-bit copies of score_table for the vectors, by first base and by second base.
// Loaded lazily from score_table by the thread that uses them; `reset` asks for a new load
// (the table may have changed since).
struct vector_scores {
  int32_t by_first[32][32];   // [first][second]
  int32_t by_second[32][32];  // [second][first]
  // 16-bit copies, a row to a 64-byte line, for bands whose values 16 bits hold.
  alignas(64) int16_t by_first16[32][32];
  alignas(64) int16_t by_second16[32][32];
  int64_t largest = 0;  // the largest entry in magnitude
  // The score_table they were made from: a load finding it unchanged keeps them (a short
  // record's scan hands many small batches over, each asking for a load).
  int64_t source[32][32];
  bool made = false;  // source and the copies hold a table
  bool loaded = false;
  bool usable = false;  // every entry small enough for 32-bit lanes

  void reset() { loaded = false; }
  void load();
};

// True when this processor runs the vectors.
bool vectors_available();

// The link alignment of hits/extension.h on vectors. Returns false, computing nothing, when
// the problem is one the vectors cannot hold exactly; `scores` is loaded first if needed.
bool vector_link_alignment(vector_scores& scores, const sequence_pair& s, int64_t p1, int64_t d1,
                           int64_t p2, int64_t d2, int64_t t, int64_t& result);

// The banded extension of hits/extension.h on vectors: the same best cell, gain and ends.
// Returns false, computing nothing, when the problem is one the vectors cannot hold exactly.
bool vector_banded_extension(vector_scores& scores, side dir, const sequence_pair& s, int64_t p1,
                             int64_t n1, int64_t p2, int64_t n2, int64_t x, extension_state& st);

// The two banded extensions of a region (hits/extension.h), run together on vectors.
// Returns false, computing nothing, when either is a problem the vectors cannot hold exactly.
bool vector_banded_extensions(vector_scores& scores, const sequence_pair& s,
                              const extension_region& left, const extension_region& right,
                              int64_t x, extension_state& left_st, extension_state& right_st);

// A diagonal walk (hits/extension.cpp) about to walk shift h from its best pair so far:
// the best gain, and the step jb and shift hb of that pair.
struct walk_point {
  int64_t h, hb, jb, gain;
};

// No shift: the walk ends as it stands.
inline constexpr int64_t kNoShift = INT64_MIN;

// Walks shift h and every shift after it side by side, each from the best pair as the
// scalar walk would when no shift before it finds a better one. Gives in `next` the first
// shift, in the walk's order, that finds a better pair (the scalar walk goes on from there),
// or kNoShift when the walk ends with its state unchanged. Returns false, computing nothing,
// when the vectors cannot hold the walk exactly.
bool vector_shift_walks(vector_scores& scores, side dir, const sequence_pair& s, int64_t p1,
                        int64_t p2, int64_t n, int64_t x, const walk_point& at, int64_t& next);

}  // namespace velk
