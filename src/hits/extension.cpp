#include "hits/extension.h"

#include <algorithm>
#include <utility>

#include "base/numeric.h"
#include "base/parameters.h"
#include "hits/vector_bands.h"

namespace velk {
namespace {

// One banded X-drop computation. Diagonal d is the advance on the second sequence minus
// the advance on the first; layer k (1-based) holds, per diagonal, the cell whose smaller
// advance is k.
struct band_problem {
  const sequence_pair& seq;
  int64_t p1, n1, p2, n2;
  bool left;           // mirror image: layer k pairs p1 - k - max(0, -d) with p2 - k - max(0, d)
  int64_t dmin, dmax;  // initial band, dmin < 0 < dmax
  int64_t x;
  int64_t* buffer;        // at least 4 x (dmax - dmin + 1) entries; nothing kept between calls
  extension_state* best;  // null when no best cell is tracked (link alignment)
};

// The last layer computed (layer 0 when there was none), indexed by diagonal; only the
// diagonals lo .. hi are meaningful, the others were dropped.
struct band_outcome {
  bool collapsed;
  int64_t lo, hi;
  const int64_t* s;
  const int64_t* g;
};

// Track: b.best is set (an extension); Self: the two sequences are one (b.seq.self). Fixed
// for a call, so each case gets loops without their tests per cell.
template <bool Track, bool Self>
band_outcome run_band_with(const band_problem& b) {
  const int64_t go = params().gv_gap_open;
  const int64_t ge = params().gv_gap_extend;
  // The problem and the best cell in locals: the cells are stored through pointers to
  // int64_t, which might alias them, and would make every cell reload them.
  const int64_t n1 = b.n1;
  const int64_t n2 = b.n2;
  const int64_t x = b.x;
  const bool left = b.left;
  extension_state best = Track ? *b.best : extension_state{};
  const int64_t width = b.dmax - b.dmin + 1;
  int64_t* s_prev = b.buffer - b.dmin;
  int64_t* s_cur = s_prev + width;
  int64_t* g_prev = s_cur + width;
  int64_t* g_cur = g_prev + width;
  for (int64_t d = b.dmin; d <= b.dmax; ++d) {
    s_prev[d] = d == 0 ? 0 : kMinusInfinity;
    g_prev[d] = d == 0 ? kMinusInfinity : go + (abs64(d) - 1) * ge;
  }

  // The base at advance a (1-based) lies at base + step * a.
  const int64_t step = left ? -1 : 1;
  const int64_t base1 = left ? b.p1 : b.p1 - 1;
  const int64_t base2 = left ? b.p2 : b.p2 - 1;
  const bool increasing = n1 < n2;
  const int64_t layers = std::min(n1, n2);
  auto exists = [n1, n2](int64_t k, int64_t d) {
    return k + std::max<int64_t>(0, -d) <= n1 && k + std::max<int64_t>(0, d) <= n2;
  };
  auto from = [go, ge](int64_t s, int64_t g) { return std::max(s + go, g + ge); };
  // An edge diagonal whose cell lies beyond the region in this layer is kept: its missing
  // value must not count as a drop, or a region of one base on each side would lose its
  // single pair before the corner is read.
  auto droppable = [&](int64_t k, int64_t d) {
    return exists(k, d) && s_cur[d] < -x && s_prev[d] < -x;
  };

  const uint8_t* const first = b.seq.first;
  const uint8_t* const second = b.seq.second;
  // Scores the cell of diagonal d pairing q1 with q2; row is score_table[first[q1]].
  auto score_cell = [&](int64_t d, int64_t q1, int64_t q2, const int64_t* row) {
    const int64_t pair = Self && q1 == q2 ? kMinusInfinity : row[second[q2]];
    const int64_t v = std::max(s_prev[d], g_prev[d]) + pair;
    s_cur[d] = v;
    if (Track && v > best.gain) {
      best.gain = v;
      best.pos1 = left ? q1 : q1 + 1;
      best.pos2 = left ? q2 : q2 + 1;
    }
  };

  int64_t lo = b.dmin;
  int64_t hi = b.dmax;
  for (int64_t k = 1; k <= layers; ++k) {
    // The cells of this layer inside the region lie on the diagonals dlo .. dhi: below 0 the
    // second-sequence base is fixed and the first-sequence one moves, from 0 up the other way.
    const int64_t dlo = std::max(lo, k - n1);
    const int64_t dhi = std::min(hi, n2 - k);
    for (int64_t d = lo; d < std::min(dlo, hi + 1); ++d) s_cur[d] = kMinusInfinity;
    for (int64_t d = std::max(dhi + 1, lo); d <= hi; ++d) s_cur[d] = kMinusInfinity;
    const int64_t fixed1 = base1 + step * k;  // q1 on the diagonals d >= 0
    const int64_t fixed2 = base2 + step * k;  // q2 on the diagonals d < 0
    const int64_t* const fixed_row = params().score_table[first[fixed1]];
    const int64_t neg_hi = std::min<int64_t>(dhi, -1);
    const int64_t pos_lo = std::max<int64_t>(dlo, 0);
    // Without a best cell to track the order of the cells does not matter.
    if (!Track || increasing) {
      for (int64_t d = dlo; d <= neg_hi; ++d) {
        const int64_t q1 = base1 + step * (k - d);
        score_cell(d, q1, fixed2, params().score_table[first[q1]]);
      }
      for (int64_t d = pos_lo; d <= dhi; ++d)
        score_cell(d, fixed1, base2 + step * (k + d), fixed_row);
    } else {
      for (int64_t d = dhi; d >= pos_lo; --d)
        score_cell(d, fixed1, base2 + step * (k + d), fixed_row);
      for (int64_t d = neg_hi; d >= dlo; --d) {
        const int64_t q1 = base1 + step * (k - d);
        score_cell(d, q1, fixed2, params().score_table[first[q1]]);
      }
    }

    while (lo < 0 && droppable(k, lo)) ++lo;
    while (hi > 0 && droppable(k, hi)) --hi;
    if (lo == hi) {
      if (Track) *b.best = best;
      return {true, lo, hi, s_cur, g_cur};
    }

    // One gap state for both directions; neighbours outside lo .. hi are minus infinity.
    g_cur[0] = std::max(lo < 0 ? from(s_prev[-1], g_prev[-1]) : kMinusInfinity,
                        hi > 0 ? from(s_prev[1], g_prev[1]) : kMinusInfinity);
    for (int64_t d = 1; d <= hi; ++d) {
      g_cur[d] = std::max(from(s_cur[d - 1], g_cur[d - 1]),
                          d < hi ? from(s_prev[d + 1], g_prev[d + 1]) : kMinusInfinity);
    }
    for (int64_t d = -1; d >= lo; --d) {
      g_cur[d] = std::max(from(s_cur[d + 1], g_cur[d + 1]),
                          d > lo ? from(s_prev[d - 1], g_prev[d - 1]) : kMinusInfinity);
    }
    std::swap(s_prev, s_cur);
    std::swap(g_prev, g_cur);
  }
  if (Track) *b.best = best;
  return {false, lo, hi, s_prev, g_prev};
}

band_outcome run_band(const band_problem& b) {
  if (b.best != nullptr) {
    return b.seq.self ? run_band_with<true, true>(b) : run_band_with<true, false>(b);
  }
  return b.seq.self ? run_band_with<false, true>(b) : run_band_with<false, false>(b);
}

// Shift order of the diagonal walks: 0, 1, -1, 2, -2, ...
int64_t next_shift(int64_t h) { return h <= 0 ? 1 - h : -h; }

}  // namespace

namespace {

// The walk of one side; Step is 1 on the right side, -1 on the left.
template <int Step>
void walk_side(const sequence_pair& s, int64_t p1, int64_t p2, int64_t n, int64_t x,
               extension_state& st, vector_scores* scores) {
  // Step j pairs p1 + Step j with p2 + Step (j + h); the right side starts at j = 0 (its
  // p1 is an exclusive end), the left side at j = 1. After a drop the right side scores the
  // best pair's first-sequence base again against the new diagonal; the left side goes on
  // after it. A best pair moves the right side's exclusive ends past it, and the left
  // side's inclusive starts onto it.
  constexpr bool kRight = Step > 0;
  constexpr int64_t kResume = kRight ? 0 : 1;
  constexpr int64_t kPast = kRight ? 1 : 0;
  int64_t jb = 0;
  int64_t h = 0;
  int64_t hb = 0;
  int64_t score = 0;
  int64_t gain = st.gain;
  bool better = false;
  for (;;) {
    int64_t j = jb + kResume;
    // Along one diagonal q2 moves with j, so the steps that stay inside the second sequence
    // end at `last`; q1 - q2 is fixed, so a self pair either starts the walk or never comes.
    const int64_t last = std::min(n, kRight ? s.second_length - p2 - h : p2 - h + 1);
    const int64_t q2_start = p2 + Step * (j + h);
    const bool blocked =
        q2_start < 0 || q2_start >= s.second_length || (s.self && p1 + Step * j == q2_start);
    if (!blocked) {
      const uint8_t* a = s.first + p1 + Step * j;
      const uint8_t* b = s.second + q2_start;
      for (; j < last; ++j, a += Step, b += Step) {
        score += params().score_table[*a][*b];
        if (score < -x) break;
        if (score > gain) {
          gain = score;
          better = true;
          hb = h;
          jb = j;
        }
      }
    }
    if (j >= n) break;
    h = next_shift(h);
    if (abs64(h) > params().gv_delta) break;
    // The shifts left mostly drop without a better pair: walk them side by side and go on
    // from the first that finds one.
    int64_t next = 0;
    if (scores != nullptr && vector_shift_walks(*scores, kRight ? side::right : side::left, s, p1,
                                                p2, n, x, {h, hb, jb, gain}, next)) {
      if (next == kNoShift) break;
      h = next;
    }
    score = gain + params().gv_gap_open + abs64(h - hb) * params().gv_gap_extend;
  }
  if (!better) return;
  st.gain = gain;
  st.pos1 = p1 + Step * jb + kPast;
  st.pos2 = p2 + Step * (jb + hb) + kPast;
}

}  // namespace

void diagonal_walk(side dir, const sequence_pair& s, int64_t p1, int64_t n1, int64_t p2, int64_t n2,
                   int64_t x, extension_state& st, vector_scores* scores) {
  const int64_t n = std::min(n1, n2) - params().gv_delta;
  if (n < 1) return;
  if (dir == side::right) {
    walk_side<1>(s, p1, p2, n, x, st, scores);
  } else {
    walk_side<-1>(s, p1, p2, n, x, st, scores);
  }
}

void banded_extension(side dir, const sequence_pair& s, int64_t p1, int64_t n1, int64_t p2,
                      int64_t n2, int64_t x, int64_t* buffer, extension_state& st,
                      vector_scores* scores) {
  if (scores != nullptr && vector_banded_extension(*scores, dir, s, p1, n1, p2, n2, x, st)) return;
  const int64_t reach = params().gv_delta + 1;
  run_band({s, p1, n1, p2, n2, dir == side::left, -reach, reach, x, buffer, &st});
}

void banded_extensions(const sequence_pair& s, const extension_region& left,
                       const extension_region& right, int64_t x, int64_t* buffer,
                       extension_state& left_st, extension_state& right_st, vector_scores* scores) {
  if (scores != nullptr &&
      vector_banded_extensions(*scores, s, left, right, x, left_st, right_st)) {
    return;
  }
  banded_extension(side::left, s, left.p1, left.n1, left.p2, left.n2, x, buffer, left_st, scores);
  banded_extension(side::right, s, right.p1, right.n1, right.p2, right.n2, x, buffer, right_st,
                   scores);
}

int64_t link_alignment(const sequence_pair& s, int64_t p1, int64_t d1, int64_t p2, int64_t d2,
                       int64_t t, int64_t* buffer, vector_scores* scores) {
  int64_t result = 0;
  if (scores != nullptr && vector_link_alignment(*scores, s, p1, d1, p2, d2, t, result)) {
    return result;
  }
  // The band is widened so that the far corner, on diagonal d2 - d1, lies inside it.
  const int64_t corner = d2 - d1;
  const int64_t reach = params().gv_delta + 1;
  const band_outcome r = run_band({s, p1, d1, p2, d2, false, -reach + std::min<int64_t>(0, corner),
                                   reach + std::max<int64_t>(0, corner), t, buffer, nullptr});
  if (r.collapsed) return -t;
  if (corner < r.lo || corner > r.hi) return kMinusInfinity;
  return std::max(r.s[corner], r.g[corner]);
}

}  // namespace velk
