// Small alignments around and between the tuples of a chain: diagonal walks (cheap
// estimates), banded X-drop extensions and the banded link alignment. All work in a band of
// half-width gv_delta around the starting diagonal, score pairs with
// score_table[first][second] and gaps with go + (n - 1) * ge (-G), and allocate nothing.
#pragma once

#include <cstdint>

#include "base/numeric.h"  // kMinusInfinity, the banded tables' minus infinity

namespace velk {

// The two sequences of an extension. `self` is set in the forward self-comparison scan,
// where the two are the same chunk and a position may not pair with itself.
// `second_length` bounds the diagonal walks: on a shifted diagonal they read a few bases
// into the anchoring run, which near the end of a short run may lie outside the sequence.
struct sequence_pair {
  const uint8_t* first;
  const uint8_t* second;
  bool self;
  int64_t second_length;
};

// In/out state of an extension: the best gain so far (0 on entry) and the positions
// reached: exclusive ends for the right side, inclusive starts for the left side (the
// anchor positions on entry). They change only when a strictly better gain is found.
struct extension_state {
  int64_t gain;
  int64_t pos1;
  int64_t pos2;
};

// Which side of an anchored region an extension grows. Right: from (p1, p2) towards higher
// positions, p1 and p2 being the region's exclusive ends. Left: (p1, p2) are the first
// positions of the region, and the extension reads p1 - 1, p2 - 1 and below. Either way it
// reads at most n1 and n2 bases.
enum class side { left, right };

struct vector_scores;

// Where one side's extension starts (p1, p2, as for `side`) and how far it may read (n1, n2).
struct extension_region {
  int64_t p1, n1, p2, n2;
};

// The diagonal walk: a cheap estimate that follows the starting diagonal, and on a drop
// goes on along the next shifted one (0, 1, -1, ..., up to delta) from the best pair so far.
// With `scores` (hits/vector_bands.h) the shifted diagonals run on vectors where they can,
// with the same result.
void diagonal_walk(side dir, const sequence_pair& s, int64_t p1, int64_t n1, int64_t p2, int64_t n2,
                   int64_t x, extension_state& st, vector_scores* scores = nullptr);

// The banded X-drop extension; `buffer` is the hit state's buffer01 (at least 4 x band width).
// With `scores` (hits/vector_bands.h) it runs on vectors where it can, with the same result.
void banded_extension(side dir, const sequence_pair& s, int64_t p1, int64_t n1, int64_t p2,
                      int64_t n2, int64_t x, int64_t* buffer, extension_state& st,
                      vector_scores* scores = nullptr);

// Both banded extensions of a region, the left one and the right one, as two calls of
// banded_extension give them. With `scores` the two run on vectors where they can: together
// in one vector of 16-bit lanes while those hold their values, else side by side.
void banded_extensions(const sequence_pair& s, const extension_region& left,
                       const extension_region& right, int64_t x, int64_t* buffer,
                       extension_state& left_st, extension_state& right_st,
                       vector_scores* scores = nullptr);

// Score of the best alignment of first[p1 .. p1 + d1) against second[p2 .. p2 + d2) that
// ends exactly at the far corner, with drop threshold t; -t when the band collapses. With
// `scores` (hits/vector_bands.h) it runs on vectors where it can, with the same result.
int64_t link_alignment(const sequence_pair& s, int64_t p1, int64_t d1, int64_t p2, int64_t d2,
                       int64_t t, int64_t* buffer, vector_scores* scores = nullptr);

}  // namespace velk
