#include "hits/vector_bands.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "base/numeric.h"
#include "base/parameters.h"

// Elsewhere than on x86-64 the scalar band does all the work.
#if defined(__x86_64__)
#define VELK_HAS_VECTORS 1
#include <immintrin.h>
#else
#define VELK_HAS_VECTORS 0
#endif

// GCC 12 takes the deliberately undefined start value inside some AVX-512 intrinsics for a
// use of an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace velk {
namespace {

// Bounds under which every value of the band fits 32 bits and no lane outside the band can
// win a maximum: scores and gap costs up to kMaxCost in magnitude, and up to kMaxLayers
// layers. Then every value lies within kMaxLayers x 3 x kMaxCost of 0 or of kMinusInfinity,
// far above kFill.
constexpr int64_t kMaxCost = 1000;
constexpr int64_t kMaxLayers = 2000;
constexpr int32_t kFill = INT32_MIN / 2;  // lanes beyond the band
constexpr int kLanes = 16;                // diagonals 0 .. 15 on either side

#if VELK_HAS_VECTORS

#define VELK_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))

// Lanes 0 .. j.
inline __mmask16 up_to(int64_t j) { return static_cast<__mmask16>((1u << (j + 1)) - 1); }

// Lane i takes lane i - N; the first N lanes take `fill`.
template <int N>
VELK_VECTOR_TARGET inline __m512i shift_up(__m512i v, __m512i fill) {
  return _mm512_alignr_epi32(v, fill, kLanes - N);
}

// Lane i takes lane i + 1; the last lane takes `fill`.
VELK_VECTOR_TARGET inline __m512i shift_down(__m512i v, __m512i fill) {
  return _mm512_alignr_epi32(fill, v, 1);
}

// One side of the band, its lane i on diagonal i (right side) or -i (left side). The gap
// state of diagonal 0 is shared, so both sides compute it alike.
struct side_band {
  __m512i s, g;  // the previous layer
  int64_t top;   // the outermost diagonal still in the band
};

// The gap state of lanes 1 .. top from the new pair states `s`: lane i - 1 feeds lane i with
// go, lane i - 1's gap feeds lane i with ge, and the previous layer's lane i + 1 feeds lane
// i (`from_prev`) below top; lane 0 is g0. The running maximum along the lanes is taken by
// doubling, which gives exactly the lane-by-lane recurrence; lane top, which takes nothing
// from the previous layer, is put right afterwards, so that the scan need not wait for top.
// Lanes above top are left as they come: nothing below them reads them. `wide`: top may
// exceed 7.
VELK_VECTOR_TARGET inline __m512i gap_states(__m512i s, __m512i from_prev, int64_t top, int32_t g0,
                                             bool wide, __m512i go, __m512i ge, __m512i lane_ge,
                                             __m512i fill) {
  const __m512i opened = _mm512_add_epi32(shift_up<1>(s, fill), go);
  __m512i g = _mm512_mask_mov_epi32(_mm512_max_epi32(opened, from_prev), 1, fill);
  // g[i] = max over j <= i of g[j] + (i - j) ge: a running maximum of g[j] - j ge. Lane 0
  // (g0) is taken in last, as g0 + i ge, so that the scan need not wait for it.
  g = _mm512_sub_epi32(g, lane_ge);
  g = _mm512_max_epi32(g, shift_up<1>(g, fill));
  g = _mm512_max_epi32(g, shift_up<2>(g, fill));
  g = _mm512_max_epi32(g, shift_up<4>(g, fill));
  if (wide) g = _mm512_max_epi32(g, shift_up<8>(g, fill));
  g = _mm512_max_epi32(_mm512_add_epi32(g, lane_ge),
                       _mm512_add_epi32(_mm512_set1_epi32(g0), lane_ge));
  const __m512i edge = _mm512_max_epi32(opened, _mm512_add_epi32(shift_up<1>(g, fill), ge));
  return top > 0 ? _mm512_mask_mov_epi32(g, static_cast<__mmask16>(1u << top), edge) : g;
}

// Bytes at - j .. at of s, as bytes 15 - j .. 15 of a vector (the others zero). The load's
// address is formed without pointer arithmetic: it may lie before the sequence, where the
// mask reads nothing.
VELK_VECTOR_TARGET inline __m128i load_down(const uint8_t* s, int64_t at, int64_t j) {
  const auto* from = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(s) +
                                                      static_cast<uintptr_t>(at - 15));
  return _mm_maskz_loadu_epi8(static_cast<__mmask16>(0xFFFFu << (15 - j)), from);
}

// Cells scored as the scalar band visits them: the first lane, in that order, holding the
// layer's best value. Right lanes in `r`, left lanes (1 and up) in `l`.
inline int64_t first_in_order(bool increasing, __mmask16 r, __mmask16 l, bool& on_right) {
  // Increasing: the left lanes from the outermost in, then the right lanes outwards;
  // decreasing: the right lanes from the outermost in, then the left lanes outwards.
  if (increasing) {
    on_right = l == 0;
    return on_right ? __builtin_ctz(r) : 31 - __builtin_clz(l);
  }
  on_right = r != 0;
  return on_right ? 31 - __builtin_clz(r) : __builtin_ctz(l);
}

// What every band of the current costs shares.
struct band_constants {
  __m512i go, ge, minus_inf, fill, lane_ge;
  __m128i reverse;  // byte 15 - i to byte i

  VELK_VECTOR_TARGET band_constants() {
    go = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_open));
    ge = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_extend));
    minus_inf = _mm512_set1_epi32(static_cast<int32_t>(kMinusInfinity));
    fill = _mm512_set1_epi32(kFill);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    lane_ge = _mm512_mullo_epi32(lane, ge);
    reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  }
};

// The layers of one band, one at a time: right lane i on diagonal i, left lane i on diagonal
// -i, lane 0 of both on diagonal 0. Layer k pairs, on the right side (Left false),
// first[p1 - 1 + k] with second[p2 - 1 + k + i] and first[p1 - 1 + k + i] with
// second[p2 - 1 + k]; on the left side (the mirror image) first[p1 - k] with
// second[p2 - k - i] and first[p1 - k - i] with second[p2 - k]. Only lanes inside the
// region are read. With Track, `best` follows the best cell as the scalar band visits them
// (increasing diagonals when n1 < n2, decreasing otherwise, the first of equal cells kept).
// One layer waits for the last all along; two bands stepped in turn keep the processor busy.
template <bool Left, bool Track>
struct band_state {
  const vector_scores& sc;
  const band_constants& c;
  const uint8_t* first;
  const uint8_t* second;
  int64_t p1, n1, p2, n2;
  extension_state* best;
  __m512i minus_x;
  __m512i gain_v;
  side_band r, l;
  int64_t layers;
  bool increasing;
  bool collapsed = false;

  VELK_VECTOR_TARGET band_state(const vector_scores& scores, const band_constants& constants,
                                const uint8_t* a, const uint8_t* b, int64_t q1, int64_t m1,
                                int64_t q2, int64_t m2, int64_t t, int64_t right_top,
                                int64_t left_top, extension_state* tracked)
      : sc(scores),
        c(constants),
        first(a),
        second(b),
        p1(q1),
        n1(m1),
        p2(q2),
        n2(m2),
        best(tracked) {
    minus_x = _mm512_set1_epi32(static_cast<int32_t>(-t));
    gain_v = _mm512_set1_epi32(static_cast<int32_t>(Track ? best->gain : 0));
    // Diagonal 0 starts at 0 with no gap; diagonal d != 0 in a gap of |d| columns.
    const __m512i s0 = _mm512_mask_mov_epi32(c.minus_inf, 1, _mm512_setzero_si512());
    const __m512i g_start = _mm512_add_epi32(_mm512_sub_epi32(c.go, c.ge), c.lane_ge);
    const __m512i g0_start = _mm512_mask_mov_epi32(g_start, 1, c.minus_inf);
    r = side_band{_mm512_mask_blend_epi32(up_to(right_top), c.fill, s0),
                  _mm512_mask_blend_epi32(up_to(right_top), c.fill, g0_start), right_top};
    l = side_band{_mm512_mask_blend_epi32(up_to(left_top), c.fill, s0),
                  _mm512_mask_blend_epi32(up_to(left_top), c.fill, g0_start), left_top};
    layers = std::min(n1, n2);
    increasing = n1 < n2;
  }

  // Layer k (1 .. layers); false when the band has collapsed or k was its last layer.
  [[gnu::always_inline]] VELK_VECTOR_TARGET inline bool step(int64_t k) {
    const int64_t r_last = std::min(r.top, n2 - k);  // the last lane inside the region
    const int64_t l_last = std::min(l.top, n1 - k);
    const __mmask16 r_in = up_to(r_last);
    const __mmask16 l_in = up_to(l_last);
    const int64_t fixed1 = Left ? p1 - k : p1 - 1 + k;
    const int64_t fixed2 = Left ? p2 - k : p2 - 1 + k;
    const int32_t* row = sc.by_first[first[fixed1]];
    const int32_t* col = sc.by_second[second[fixed2]];
    __m128i r_bases, l_bases;
    if (Left) {
      r_bases = _mm_shuffle_epi8(load_down(second, fixed2, r_last), c.reverse);
      l_bases = _mm_shuffle_epi8(load_down(first, fixed1, l_last), c.reverse);
    } else {
      r_bases = _mm_maskz_loadu_epi8(r_in, second + fixed2);
      l_bases = _mm_maskz_loadu_epi8(l_in, first + fixed1);
    }
    const __m512i r_idx = _mm512_cvtepu8_epi32(r_bases);
    const __m512i l_idx = _mm512_cvtepu8_epi32(l_bases);
    const __m512i r_pair =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(row), r_idx, _mm512_loadu_si512(row + 16));
    const __m512i l_pair =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(col), l_idx, _mm512_loadu_si512(col + 16));
    // Inside the band but outside the region: minus infinity; beyond the band: fill.
    const __m512i r_out = _mm512_mask_blend_epi32(up_to(r.top), c.fill, c.minus_inf);
    const __m512i l_out = _mm512_mask_blend_epi32(up_to(l.top), c.fill, c.minus_inf);
    const __m512i r_s =
        _mm512_mask_blend_epi32(r_in, r_out, _mm512_add_epi32(_mm512_max_epi32(r.s, r.g), r_pair));
    const __m512i l_s =
        _mm512_mask_blend_epi32(l_in, l_out, _mm512_add_epi32(_mm512_max_epi32(l.s, l.g), l_pair));

    if (Track) {
      // Left lane 0 is diagonal 0 again.
      const __mmask16 r_up = _mm512_mask_cmpgt_epi32_mask(r_in, r_s, gain_v);
      const __mmask16 l_up = _mm512_mask_cmpgt_epi32_mask(l_in & 0xFFFE, l_s, gain_v);
      if ((r_up | l_up) != 0) {
        const int32_t top_value = std::max(_mm512_mask_reduce_max_epi32(r_up, r_s),
                                           _mm512_mask_reduce_max_epi32(l_up, l_s));
        const __m512i top_v = _mm512_set1_epi32(top_value);
        const __mmask16 r_at = _mm512_mask_cmpeq_epi32_mask(r_up, r_s, top_v);
        const __mmask16 l_at = _mm512_mask_cmpeq_epi32_mask(l_up, l_s, top_v);
        bool on_right = true;
        const int64_t i = first_in_order(increasing, r_at, l_at, on_right);
        const int64_t q1 = on_right ? fixed1 : (Left ? fixed1 - i : fixed1 + i);
        const int64_t q2 = on_right ? (Left ? fixed2 - i : fixed2 + i) : fixed2;
        gain_v = top_v;
        best->gain = top_value;
        best->pos1 = Left ? q1 : q1 + 1;
        best->pos2 = Left ? q2 : q2 + 1;
      }
    }

    // X-drop at the band's edges: an outermost diagonal of the region whose cell is below -t
    // in this layer and the last leaves the band, and so on inwards; diagonal 0 stays.
    const __mmask16 r_low =
        r_in & _mm512_cmplt_epi32_mask(r_s, minus_x) & _mm512_cmplt_epi32_mask(r.s, minus_x);
    const __mmask16 l_low =
        l_in & _mm512_cmplt_epi32_mask(l_s, minus_x) & _mm512_cmplt_epi32_mask(l.s, minus_x);
    const uint32_t r_keep = (~static_cast<uint32_t>(r_low) & up_to(r.top)) | 1u;
    const uint32_t l_keep = (~static_cast<uint32_t>(l_low) & up_to(l.top)) | 1u;
    const int64_t r_top = 31 - __builtin_clz(r_keep);
    const int64_t l_top = 31 - __builtin_clz(l_keep);
    if (r_top == 0 && l_top == 0) {
      collapsed = true;
      return false;
    }

    // What the previous layer's diagonal i + 1 gives diagonal i through a gap.
    const __m512i r_from = shift_down(
        _mm512_max_epi32(_mm512_add_epi32(r.s, c.go), _mm512_add_epi32(r.g, c.ge)), c.fill);
    const __m512i l_from = shift_down(
        _mm512_max_epi32(_mm512_add_epi32(l.s, c.go), _mm512_add_epi32(l.g, c.ge)), c.fill);
    const int32_t minus_inf32 = static_cast<int32_t>(kMinusInfinity);
    const int32_t g0 = std::max(l_top > 0 ? _mm512_cvtsi512_si32(l_from) : minus_inf32,
                                r_top > 0 ? _mm512_cvtsi512_si32(r_from) : minus_inf32);
    // Lanes above the new top keep what they hold; the next layer makes them fill.
    r.g = gap_states(r_s, r_from, r_top, g0, r.top > 7, c.go, c.ge, c.lane_ge, c.fill);
    l.g = gap_states(l_s, l_from, l_top, g0, l.top > 7, c.go, c.ge, c.lane_ge, c.fill);
    r.s = r_s;
    l.s = l_s;
    r.top = r_top;
    l.top = l_top;
    return k < layers;
  }

  VELK_VECTOR_TARGET void run() {
    for (int64_t k = 1; k <= layers && step(k); ++k) {
    }
  }
};

// Bits a .. b of a lane mask; none when b < a.
inline uint32_t lane_bits(int64_t a, int64_t b) {
  return b < a ? 0u : ((2u << b) - 1u) & ~((1u << a) - 1u);
}

// Bytes of s at `at` + i for the bits i of `bytes` (the others zero). `at` may lie outside the
// sequence, where the mask reads nothing: the address is formed without pointer arithmetic.
VELK_VECTOR_TARGET inline __m128i masked_bytes(const uint8_t* s, int64_t at, uint32_t bytes) {
  const auto* from =
      reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(s) + static_cast<uintptr_t>(at));
  return _mm_maskz_loadu_epi8(static_cast<__mmask16>(bytes), from);
}

// A narrow band's best cell, gain `top` on diagonal d of layer k, into `best` as the scalar
// band gives it: inclusive starts for the left side, exclusive ends for the right.
inline void record_best(bool left, const extension_region& r, int64_t k, int64_t d, int32_t top,
                        extension_state* best) {
  const int64_t f1 = left ? r.p1 - k : r.p1 - 1 + k;
  const int64_t f2 = left ? r.p2 - k : r.p2 - 1 + k;
  const int64_t q1 = d >= 0 ? f1 : (left ? f1 + d : f1 - d);
  const int64_t q2 = d < 0 ? f2 : (left ? f2 - d : f2 + d);
  best->gain = top;
  best->pos1 = left ? q1 : q1 + 1;
  best->pos2 = left ? q2 : q2 + 1;
}

// The lane indexes of a narrow band (below) with diagonal 0 on lane R: per lane, its
// distance from lane R; the lane one further from R (R + 1 for R itself); lanes R + 1 and
// R - 1; and the lanes 1, 2 and 4 closer to R, stopping at R.
struct narrow_lanes {
  alignas(64) int32_t dist[16];
  alignas(64) int32_t away[16];
  alignas(64) int32_t up[16];
  alignas(64) int32_t down[16];
  alignas(64) int32_t towards[3][16];
};

constexpr narrow_lanes make_narrow_lanes(int r) {
  narrow_lanes n{};
  const int steps[3] = {1, 2, 4};
  for (int i = 0; i < 16; ++i) {
    const int d = i - r;
    n.dist[i] = d < 0 ? -d : d;
    n.away[i] = d >= 0 ? std::min(i + 1, 15) : i - 1;
    n.up[i] = std::min(r + 1, 15);
    n.down[i] = std::max(r - 1, 0);
    for (int t = 0; t < 3; ++t) {
      n.towards[t][i] = d > 0 ? std::max(i - steps[t], r) : std::min(i + steps[t], r);
    }
  }
  return n;
}

constexpr narrow_lanes kNarrowLanes[8] = {
    make_narrow_lanes(0), make_narrow_lanes(1), make_narrow_lanes(2), make_narrow_lanes(3),
    make_narrow_lanes(4), make_narrow_lanes(5), make_narrow_lanes(6), make_narrow_lanes(7)};

// A tracked band of at most 15 diagonals in one vector: lane i on diagonal i - R, with
// R = delta + 1 <= 7, and the band's edges as a lane mask. The same cells and values as the
// scalar band: pair states S and gap states G, a gap of diagonal d coming from its neighbour
// towards diagonal 0 in this layer (opened from S, or extended from G) or from its neighbour
// away from diagonal 0 in the last layer (still in the band, or minus infinity), and
// diagonal 0 from the last layer's neighbours on both sides.
//
// One layer waits for the last, so the layer is arranged for a short wait: what comes from
// the last layer is prepared ahead; G, a running maximum outwards from diagonal 0, is the
// maximum of a lane's own gap, of the lanes between it and diagonal 0, read all at once, and
// of diagonal 0's; the edge lanes of the band, which the X-drop of this layer decides, take
// minus infinity for the neighbour beyond them at the end. The best cell is kept per lane
// (its value and layer), without a branch, and chosen at the end as the scalar band would:
// the best value, the earliest layer, then the first lane in the order the scalar band
// visits a layer (increasing diagonals when n1 < n2, decreasing otherwise).
template <bool Left, int64_t Reach>
struct narrow_band {
  static constexpr int64_t R = Reach;
  const vector_scores& sc;
  const uint8_t* first;
  const uint8_t* second;
  int64_t p1, n1, p2, n2;
  extension_state* best;
  __m512i go, ge, minus_inf, fill, minus_x, dist_ge, open_ge;
  __m512i in1, next_up, next_down;  // lane indexes
  __m512i towards[3];               // lanes 1, 2 and 4 closer to diagonal 0, stopping there
  __m128i reverse;
  __m512i S, G;
  __m512i best_value, best_layer, layer;
  uint32_t alive;   // the band's lanes
  uint32_t upper;   // lanes R .. 15 (diagonals 0 and up)
  uint32_t center;  // lane R
  int64_t layers;
  int64_t all_until;                 // the last layer in which every lane of the band has a cell
  uint32_t full, up_full, low_full;  // then: the lanes, and the bytes of the two loads

  VELK_VECTOR_TARGET narrow_band(const vector_scores& scores, const uint8_t* a, const uint8_t* b,
                                 const extension_region& r, int64_t x, extension_state* tracked_st)
      : sc(scores), first(a), second(b), p1(r.p1), n1(r.n1), p2(r.p2), n2(r.n2), best(tracked_st) {
    go = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_open));
    ge = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_extend));
    minus_inf = _mm512_set1_epi32(static_cast<int32_t>(kMinusInfinity));
    fill = _mm512_set1_epi32(kFill);
    minus_x = _mm512_set1_epi32(static_cast<int32_t>(-x));
    reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const narrow_lanes& ix = kNarrowLanes[R];
    dist_ge = _mm512_mullo_epi32(_mm512_load_si512(ix.dist), ge);
    // A gap opened on the lane next to i towards diagonal 0, extended to lane i.
    open_ge = _mm512_add_epi32(_mm512_sub_epi32(go, ge), dist_ge);
    in1 = _mm512_load_si512(ix.away);
    next_up = _mm512_load_si512(ix.up);
    next_down = _mm512_load_si512(ix.down);
    for (int t = 0; t < 3; ++t) towards[t] = _mm512_load_si512(ix.towards[t]);
    center = 1u << R;
    // Diagonal 0 starts at 0 with no gap; diagonal d != 0 in a gap of |d| columns.
    S = _mm512_mask_mov_epi32(minus_inf, static_cast<__mmask16>(center), _mm512_setzero_si512());
    G = _mm512_mask_mov_epi32(open_ge, static_cast<__mmask16>(center), minus_inf);
    best_value = _mm512_set1_epi32(static_cast<int32_t>(best->gain));
    best_layer = _mm512_setzero_si512();
    layer = _mm512_setzero_si512();
    alive = lane_bits(0, 2 * R);
    upper = lane_bits(R, 15);
    layers = std::min(n1, n2);
    all_until = layers - R;
    full = lane_bits(0, 2 * R);
    up_full = Left ? lane_bits(15 - 2 * R, 15 - R) : lane_bits(R, 2 * R);
    low_full = Left ? lane_bits(0, R - 1) : lane_bits(16 - R, 15);
  }

  int64_t fixed1(int64_t k) const { return Left ? p1 - k : p1 - 1 + k; }
  int64_t fixed2(int64_t k) const { return Left ? p2 - k : p2 - 1 + k; }

  // Layer k; false when the band has collapsed or k was its last layer.
  [[gnu::always_inline]] VELK_VECTOR_TARGET inline bool step(int64_t k) {
    // Until the last R layers every lane of the band has a cell.
    const bool all = k <= all_until;
    const int64_t m1 = all ? R : std::min(R, n1 - k);  // lanes below R with a cell
    const int64_t m2 = all ? R : std::min(R, n2 - k);  // lanes above R with a cell
    const uint32_t exist = all ? full : lane_bits(R - m1, R + m2);
    const int64_t f1 = fixed1(k);
    const int64_t f2 = fixed2(k);
    // Lanes from R up pair first[f1] with the second sequence, lanes below R pair second[f2]
    // with the first sequence; one of the two runs downwards in memory.
    __m128i up_bytes, low_bytes;
    if (Left) {
      up_bytes = _mm_shuffle_epi8(
          masked_bytes(second, f2 + R - 15, all ? up_full : lane_bits(15 - R - m2, 15 - R)),
          reverse);
      low_bytes = masked_bytes(first, f1 - R, all ? low_full : lane_bits(R - m1, R - 1));
    } else {
      up_bytes = masked_bytes(second, f2 - R, all ? up_full : lane_bits(R, R + m2));
      low_bytes = _mm_shuffle_epi8(
          masked_bytes(first, f1 + R - 15, all ? low_full : lane_bits(16 - R, 15 - R + m1)),
          reverse);
    }
    const __m512i idx = _mm512_cvtepu8_epi32(_mm_or_si128(up_bytes, low_bytes));
    const int32_t* row = sc.by_first[first[f1]];
    const int32_t* col = sc.by_second[second[f2]];
    const __m512i pair = _mm512_mask_blend_epi32(
        static_cast<__mmask16>(upper),
        _mm512_permutex2var_epi32(_mm512_loadu_si512(col), idx, _mm512_loadu_si512(col + 16)),
        _mm512_permutex2var_epi32(_mm512_loadu_si512(row), idx, _mm512_loadu_si512(row + 16)));
    const uint32_t in32 = alive & exist;
    const auto in = static_cast<__mmask16>(in32);
    // From the last layer, ahead of this one: its lanes below -x, and the gaps it gives the
    // neighbours away from diagonal 0 and diagonal 0.
    const __mmask16 was_low = _mm512_mask_cmplt_epi32_mask(in, S, minus_x);
    const __m512i from_prev = _mm512_max_epi32(_mm512_add_epi32(S, go), _mm512_add_epi32(G, ge));
    const __m512i away = _mm512_permutexvar_epi32(in1, from_prev);
    const __m512i from_up = _mm512_permutexvar_epi32(next_up, from_prev);
    const __m512i from_down = _mm512_permutexvar_epi32(next_down, from_prev);

    const __m512i s = _mm512_mask_add_epi32(minus_inf, in, _mm512_max_epi32(S, G), pair);

    layer = _mm512_add_epi32(layer, _mm512_set1_epi32(1));
    const __mmask16 better = _mm512_mask_cmpgt_epi32_mask(in, s, best_value);
    best_value = _mm512_mask_mov_epi32(best_value, better, s);
    best_layer = _mm512_mask_mov_epi32(best_layer, better, layer);

    // Gaps from the lanes between each lane and diagonal 0 (diagonal 0's own apart), with
    // every neighbour away from diagonal 0 counted as if it stayed in the band.
    const __m512i opened = _mm512_add_epi32(_mm512_permutexvar_epi32(towards[0], s), go);
    const __m512i own = _mm512_max_epi32(opened, away);
    // b - dist ge, so that a lane's gap reaches a lane further out for dist ge; the running
    // maximum over the lanes strictly between a lane and diagonal 0 doubles its reach three
    // times (1, 2, 4: the 7 lanes of a side).
    const __m512i b =
        _mm512_mask_mov_epi32(_mm512_sub_epi32(own, dist_ge), static_cast<__mmask16>(center), fill);
    __m512i inner = _mm512_permutexvar_epi32(towards[0], b);
    inner = _mm512_max_epi32(inner, _mm512_permutexvar_epi32(towards[0], inner));
    inner = _mm512_max_epi32(inner, _mm512_permutexvar_epi32(towards[1], inner));
    inner = _mm512_max_epi32(inner, _mm512_permutexvar_epi32(towards[2], inner));
    inner = _mm512_add_epi32(inner, dist_ge);

    // X-drop at the band's edges: the edge lanes with a cell below -x in this layer and the
    // last leave it, and so on inwards; diagonal 0 stays.
    const uint32_t low = _mm512_mask_cmplt_epi32_mask(was_low, s, minus_x);
    const uint32_t keep = (alive & ~low) | center;
    const uint32_t lo_bit = keep & (0u - keep);
    const uint32_t hi_bit = 0x80000000u >> __builtin_clz(keep);
    if (lo_bit == hi_bit) return false;
    alive = (hi_bit << 1) - lo_bit;
    const auto edges = static_cast<__mmask16>((lo_bit | hi_bit) & ~center);
    const __m512i g0 =
        _mm512_max_epi32(_mm512_mask_mov_epi32(minus_inf, hi_bit > center ? 0xFFFF : 0, from_up),
                         _mm512_mask_mov_epi32(minus_inf, lo_bit < center ? 0xFFFF : 0, from_down));
    // At an edge the neighbour beyond has left the band: minus infinity.
    const __m512i own_in = _mm512_mask_mov_epi32(own, edges, _mm512_max_epi32(opened, minus_inf));
    const __m512i g =
        _mm512_max_epi32(_mm512_max_epi32(own_in, inner), _mm512_add_epi32(g0, dist_ge));
    G = _mm512_mask_mov_epi32(g, static_cast<__mmask16>(center), g0);
    S = s;
    return k < layers;
  }

  // The best cell, into `best` when it is better than the gain passed in.
  VELK_VECTOR_TARGET void finish(bool increasing) {
    // A lane that never held a better cell keeps the gain passed in.
    const int32_t top = _mm512_reduce_max_epi32(best_value);
    if (top <= best->gain) return;
    const __mmask16 at = _mm512_cmpeq_epi32_mask(best_value, _mm512_set1_epi32(top));
    const int32_t k = _mm512_mask_reduce_min_epi32(at, best_layer);
    const uint32_t first_at = _mm512_mask_cmpeq_epi32_mask(at, best_layer, _mm512_set1_epi32(k));
    const int64_t lane = increasing ? __builtin_ctz(first_at) : 31 - __builtin_clz(first_at);
    record_best(Left, {p1, n1, p2, n2}, k, lane - R, top, best);
  }
};

// The largest delta + 1 that narrow_band holds.
constexpr int64_t kNarrowReach = 7;

template <bool Left, int64_t Reach>
VELK_VECTOR_TARGET void run_narrow(const vector_scores& sc, const sequence_pair& s,
                                   const extension_region& r, int64_t x, extension_state& st) {
  narrow_band<Left, Reach> b(sc, s.first, s.second, r, x, &st);
  for (int64_t k = 1; k <= b.layers && b.step(k); ++k) {
  }
  b.finish(r.n1 < r.n2);
}

// Steps two bands layer by layer in turn while both go on (their independent work overlaps in
// the pipeline), then the one that goes on alone.
template <typename BandA, typename BandB>
VELK_VECTOR_TARGET inline void step_side_by_side(BandA& a, BandB& b) {
  bool a_on = a.layers >= 1;
  bool b_on = b.layers >= 1;
  int64_t k = 1;
  for (; a_on && b_on; ++k) {
    a_on = a.step(k);
    b_on = b.step(k);
  }
  for (int64_t j = k; a_on; ++j) a_on = a.step(j);
  for (int64_t j = k; b_on; ++j) b_on = b.step(j);
}

// Two narrow bands, stepped in turn while both go on.
template <bool LeftA, bool LeftB, int64_t Reach>
VELK_VECTOR_TARGET void run_narrow_side_by_side(const vector_scores& sc, const sequence_pair& s,
                                                const extension_region& ra,
                                                const extension_region& rb, int64_t x,
                                                extension_state& sa, extension_state& sb) {
  narrow_band<LeftA, Reach> a(sc, s.first, s.second, ra, x, &sa);
  narrow_band<LeftB, Reach> b(sc, s.first, s.second, rb, x, &sb);
  step_side_by_side(a, b);
  a.finish(ra.n1 < ra.n2);
  b.finish(rb.n1 < rb.n2);
}

// The left and the right band of one region in one vector of 32 16-bit lanes: the same cells and
// values as two narrow bands, for as many layers as 16 bits hold them exactly (paired_layers), in
// about half the vector instructions. Each band takes two 128-bit quarters, one per side of
// diagonal 0: in the first, word 7 - d holds diagonal d >= 0, in the second diagonal -d. Diagonal 0
// is in both (word 7; the two copies are computed alike and stay equal), so that every step towards
// or away from diagonal 0 is a shift by words within a quarter, where the narrow band permutes its
// lanes. Each side's outermost diagonal is the lowest word of its run, so the X-drop at the edges
// (the low lanes from an edge inwards leave the band) is a carry from the edge through the run of
// low lanes, which diagonal 0 stops, for the four sides in one addition. Diagonal 0's gap is taken
// from the sides as they were before this layer's X-drop, and again in the rare layer whose X-drop
// removes a whole side.
constexpr int16_t kMinusInf16 = INT16_MIN;

// Lane bits a .. b of each quarter; none when b < a.
inline uint32_t each_quarter(int64_t a, int64_t b) { return lane_bits(a, b) * 0x01010101u; }

template <int64_t Reach>
struct paired_band {
  static constexpr int64_t R = Reach;
  static constexpr uint32_t kCenters = 0x80808080u;    // word 7 of each quarter
  static constexpr uint32_t kNextTo0 = 0x40404040u;    // word 6: diagonals 1 and -1
  static constexpr uint32_t kNotFirst = ~0x01010101u;  // not word 0 of a quarter
  static constexpr uint32_t kPositive = 0x00FF00FFu;   // the quarters of diagonals 0 and up
  // Bytes of every word but word 7 of each quarter.
  static constexpr uint64_t kNotCenterBytes = 0x3FFF3FFF3FFF3FFFull;
  const vector_scores& sc;
  const uint8_t* first;
  const uint8_t* second;
  extension_region left, right;
  extension_state* left_best;
  extension_state* right_best;
  __m512i go, ge, minus_inf, minus_x, dist_ge, table;
  __m512i word6;  // byte indexes: word 6 of each quarter into every word of it
  __m128i reverse;
  __m512i S, G;
  __m512i best_value, best_layer, layer;
  __mmask32 alive;
  uint32_t tracking;  // the lanes of the bands that go on
  int64_t left_layers, right_layers;
  int64_t left_all, right_all;  // the last layer in which every lane of the band has a cell

  VELK_VECTOR_TARGET paired_band(const vector_scores& scores, const uint8_t* a, const uint8_t* b,
                                 const extension_region& l, const extension_region& r, int64_t x,
                                 extension_state* l_st, extension_state* r_st)
      : sc(scores), first(a), second(b), left(l), right(r), left_best(l_st), right_best(r_st) {
    go = _mm512_set1_epi16(static_cast<int16_t>(params().gv_gap_open));
    ge = _mm512_set1_epi16(static_cast<int16_t>(params().gv_gap_extend));
    minus_inf = _mm512_set1_epi16(kMinusInf16);
    minus_x = _mm512_set1_epi16(static_cast<int16_t>(-x));
    reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    word6 = _mm512_set1_epi16(static_cast<int16_t>(0x0D0C));
    // |d| by word: 7 - w on the words of the band, 0 on the unused ones below them.
    const __m512i w = _mm512_and_si512(
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
        _mm512_set1_epi16(7));
    const __m512i dist =
        _mm512_maskz_sub_epi16(_cvtu32_mask32(each_quarter(7 - R, 7)), _mm512_set1_epi16(7), w);
    dist_ge = _mm512_mullo_epi16(dist, ge);
    table = _mm512_maskz_mov_epi16(0xFFFF0000u, _mm512_set1_epi16(32));
    const __m512i open_ge = _mm512_add_epi16(_mm512_sub_epi16(go, ge), dist_ge);
    // Diagonal 0 starts at 0 with no gap; diagonal d != 0 in a gap of |d| columns.
    S = _mm512_mask_mov_epi16(minus_inf, kCenters, _mm512_setzero_si512());
    G = _mm512_mask_mov_epi16(open_ge, kCenters, minus_inf);
    best_value =
        _mm512_mask_mov_epi16(_mm512_set1_epi16(static_cast<int16_t>(l_st->gain)), 0xFFFF0000u,
                              _mm512_set1_epi16(static_cast<int16_t>(r_st->gain)));
    best_layer = _mm512_setzero_si512();
    layer = _mm512_setzero_si512();
    alive = _cvtu32_mask32(each_quarter(7 - R, 7));
    tracking = 0xFFFFFFFFu;
    left_layers = std::min(l.n1, l.n2);
    right_layers = std::min(r.n1, r.n2);
    left_all = left_layers - R;
    right_all = right_layers - R;
  }

  // Lane i takes lane i + N of its quarter (towards diagonal 0); the last N take minus
  // infinity.
  template <int N>
  VELK_VECTOR_TARGET inline __m512i inwards(__m512i v) const {
    return _mm512_alignr_epi8(minus_inf, v, 2 * N);
  }
  // The maximum of inwards<1> .. inwards<N> of v, the reach doubled at each step (the layer
  // is bound by the instructions it issues, not by their latency).
  template <int N>
  VELK_VECTOR_TARGET inline __m512i inwards_max(__m512i v) const {
    if constexpr (N < 1) return minus_inf;
    __m512i t = inwards<1>(v);
    if constexpr (N > 1) t = _mm512_max_epi16(t, inwards<1>(t));
    if constexpr (N > 2) t = _mm512_max_epi16(t, inwards<2>(t));
    if constexpr (N > 4) t = _mm512_max_epi16(t, inwards<4>(t));
    return t;
  }
  // Diagonal 0's gap from the previous layer's diagonals 1 and -1 of each band, those of
  // `sides` only.
  VELK_VECTOR_TARGET inline __m512i gap0(__m512i from_prev, __mmask32 sides) const {
    const __m512i near =
        _mm512_shuffle_epi8(_mm512_mask_mov_epi16(minus_inf, sides, from_prev), word6);
    return _mm512_max_epi16(near, _mm512_shuffle_i64x2(near, near, 0xB1));
  }

  // The diagonals below and above 0 with a cell in layer k of a band (none after its last).
  struct cells {
    int64_t below, above;
    bool any;
  };
  static cells cells_of(int64_t k, int64_t layers, int64_t all_until, const extension_region& r) {
    if (k <= all_until) return {R, R, true};
    return {std::min(R, r.n1 - k), std::min(R, r.n2 - k), k <= layers};
  }

  // Layer k; false when both bands have ended. Full: every lane of both bands has a cell,
  // and neither band is at its last layer (the masks are constants).
  template <bool Full>
  [[gnu::always_inline]] VELK_VECTOR_TARGET inline bool step(int64_t k) {
    // A band that has ended reads nothing more: its lanes have no cell, and its tables come
    // from its last layer.
    const int64_t kl = Full ? k : std::min(k, left_layers);
    const int64_t kr = Full ? k : std::min(k, right_layers);
    const int64_t l1 = left.p1 - kl, l2 = left.p2 - kl;
    const int64_t r1 = right.p1 - 1 + kr, r2 = right.p2 - 1 + kr;
    // Full: the lanes and bytes of diagonals -R .. R.
    uint32_t l_up = lane_bits(7 - R, 7), l_low = lane_bits(15 - R, 15);
    uint32_t r_up = lane_bits(8, 8 + R), r_low = lane_bits(0, R);
    uint32_t r_lanes = l_up | l_low;
    if constexpr (!Full) {
      const cells lc = cells_of(k, left_layers, left_all, left);
      const cells rc = cells_of(k, right_layers, right_all, right);
      l_up = lc.any ? lane_bits(7 - lc.above, 7) : 0u;
      l_low = lc.any ? lane_bits(15 - lc.below, 15) : 0u;
      r_up = rc.any ? lane_bits(8, 8 + rc.above) : 0u;
      r_low = rc.any ? lane_bits(0, rc.below) : 0u;
      r_lanes = rc.any ? lane_bits(7 - rc.above, 7) | lane_bits(15 - rc.below, 15) : 0u;
    }
    // Left band: word 7 - d of its first quarter pairs first[l1] with second[l2 - d], of its
    // second second[l2] with first[l1 - d]; right band: first[r1] with second[r2 + d] and
    // second[r2] with first[r1 + d], both running downwards in memory, so its bytes are read
    // reversed (and its lanes are the same words as the left band's).
    const __m128i l_bytes =
        _mm_or_si128(masked_bytes(second, l2 - 7, l_up), masked_bytes(first, l1 - 15, l_low));
    const __m128i r_bytes = _mm_shuffle_epi8(
        _mm_or_si128(masked_bytes(second, r2 - 8, r_up), masked_bytes(first, r1, r_low)), reverse);
    const __m512i idx = _mm512_or_si512(
        _mm512_cvtepu8_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(l_bytes), r_bytes, 1)),
        table);
    const auto* rows = reinterpret_cast<const __m512i*>(sc.by_first16);
    const auto* cols = reinterpret_cast<const __m512i*>(sc.by_second16);
    const __m512i by_row = _mm512_permutex2var_epi16(_mm512_loadu_si512(rows + first[l1]), idx,
                                                     _mm512_loadu_si512(rows + first[r1]));
    const __m512i by_col = _mm512_permutex2var_epi16(_mm512_loadu_si512(cols + second[l2]), idx,
                                                     _mm512_loadu_si512(cols + second[r2]));
    const __m512i pair = _mm512_mask_mov_epi16(by_col, kPositive, by_row);
    const __mmask32 in =
        Full ? alive : _kand_mask32(alive, _cvtu32_mask32(l_up | l_low | (r_lanes << 16)));

    // From the last layer, ahead of this one: its lanes below -x, and the gaps it gives the
    // neighbours away from diagonal 0 (none to diagonal 0 itself) and diagonal 0.
    const __mmask32 centers = _cvtu32_mask32(kCenters);
    const __mmask32 was_low = _mm512_mask_cmplt_epi16_mask(_kandn_mask32(centers, in), S, minus_x);
    const __m512i from_prev = _mm512_max_epi16(_mm512_adds_epi16(S, go), _mm512_adds_epi16(G, ge));
    const __m512i away =
        _mm512_mask_alignr_epi8(minus_inf, kNotCenterBytes, from_prev, minus_inf, 14);
    __m512i g0 = gap0(from_prev, alive);

    const __m512i s = _mm512_mask_adds_epi16(minus_inf, in, _mm512_max_epi16(S, G), pair);

    layer = _mm512_add_epi16(layer, _mm512_set1_epi16(1));
    const __mmask32 better =
        _mm512_mask_cmpgt_epi16_mask(_kand_mask32(in, _cvtu32_mask32(tracking)), s, best_value);
    best_value = _mm512_mask_mov_epi16(best_value, better, s);
    best_layer = _mm512_mask_mov_epi16(best_layer, better, layer);

    // Gaps: from the lane towards diagonal 0 (opened from its pair state) or from the lane
    // away from it in the last layer, less |d| ge, so that a lane's gap reaches one further
    // out for the difference; at an edge the neighbour beyond has left the band.
    const __m512i opened = _mm512_adds_epi16(inwards<1>(s), go);
    const __m512i b = _mm512_subs_epi16(_mm512_max_epi16(opened, away), dist_ge);
    const __m512i b_edge = _mm512_subs_epi16(opened, dist_ge);
    const __m512i inner = inwards_max<R - 1>(b);

    // X-drop at the edges: the low lanes of a run from its first lane on leave, the carry of
    // adding the runs' first lanes to the low lanes; diagonal 0 stays.
    const __mmask32 low = _mm512_mask_cmplt_epi16_mask(was_low, s, minus_x);
    const __mmask32 not_first = _cvtu32_mask32(kNotFirst);
    const __mmask32 starts =
        _kandn_mask32(_kand_mask32(_kshiftli_mask32(alive, 1), not_first), alive);
    const __mmask32 removed = _kandn_mask32(_kadd_mask32(low, starts), low);
    const __mmask32 next = _kandn_mask32(removed, alive);
    const __mmask32 edges = _kandn_mask32(
        centers, _kandn_mask32(_kand_mask32(_kshiftli_mask32(next, 1), not_first), next));
    if (!_ktestz_mask32_u8(removed, _cvtu32_mask32(kNextTo0))) [[unlikely]] {
      g0 = gap0(from_prev, next);
    }
    // Diagonal 0's own lanes: minus infinity in b and inner, g0 here.
    G = _mm512_adds_epi16(
        _mm512_max_epi16(_mm512_max_epi16(inner, g0), _mm512_mask_mov_epi16(b, edges, b_edge)),
        dist_ge);
    S = s;
    alive = next;
    // A band left with diagonal 0 alone has ended, as has one whose last layer this was.
    const uint32_t sides = _cvtmask32_u32(next) & ~kCenters;
    const bool left_on = (sides & 0xFFFFu) != 0 && (Full || k < left_layers);
    const bool right_on = (sides >> 16) != 0 && (Full || k < right_layers);
    tracking = (left_on ? 0xFFFFu : 0u) | (right_on ? 0xFFFF0000u : 0u);
    return tracking != 0;
  }

  // The best cell of one band, into `best` when it is better than the gain passed in: the
  // best value, the earliest layer, then the first diagonal in the order the scalar band
  // visits a layer (increasing when n1 < n2). `value` and `at_layer` are the band's 16 lanes.
  static void finish(bool is_left, const int16_t* value, const int16_t* at_layer,
                     const extension_region& r, extension_state* best) {
    // Diagonal 0 from the second quarter.
    auto lane = [](int64_t d) { return d > 0 ? 7 - d : 15 + d; };
    int32_t top = INT32_MIN;
    for (int64_t d = -R; d <= R; ++d) top = std::max<int32_t>(top, value[lane(d)]);
    if (top <= best->gain) return;
    int32_t k = INT32_MAX;
    for (int64_t d = -R; d <= R; ++d) {
      if (value[lane(d)] == top) k = std::min<int32_t>(k, at_layer[lane(d)]);
    }
    const bool increasing = r.n1 < r.n2;
    int64_t d = increasing ? -R : R;
    while (value[lane(d)] != top || at_layer[lane(d)] != k) d += increasing ? 1 : -1;
    record_best(is_left, r, k, d, top, best);
  }

  VELK_VECTOR_TARGET void finish() const {
    alignas(64) int16_t value[32];
    alignas(64) int16_t at_layer[32];
    _mm512_store_si512(value, best_value);
    _mm512_store_si512(at_layer, best_layer);
    finish(true, value, at_layer, left, left_best);
    finish(false, value + 16, at_layer + 16, right, right_best);
  }
};

// The layers the paired band holds exactly in 16-bit lanes. With C the largest cost in
// magnitude, a cell of layer k scores a path of at most k pairs and 2k + 7 gap columns (gaps
// grow outwards within a layer and inwards by one column a layer), so with the gap
// arithmetic its values lie between -(3k + 21) C and k C + 7 C; a value from minus infinity
// (the lowest 16-bit value, where sums saturate) rises by at most C a layer and 7 C by the
// gap arithmetic. So up to these layers every cell stays inside the range, and every value
// from minus infinity below every cell and below -x.
int64_t paired_layers(const vector_scores& scores, int64_t x, const extension_state& left_st,
                      const extension_state& right_st) {
  const int64_t c = std::max<int64_t>(
      {1, scores.largest, abs64(params().gv_gap_open), abs64(params().gv_gap_extend)});
  const int64_t room = 32000 - 32 * c - x - std::max(left_st.gain, right_st.gain);
  return room <= 0 ? 0 : room / (4 * c);
}

// The two bands of a region in one vector while 16 bits hold them; false, with `left_st` and
// `right_st` as they came, when they would go on beyond that. The band is a local whose
// address stays here, so that its state lives in registers: the bases read through byte
// pointers could otherwise be its own bytes.
template <int64_t Reach>
VELK_VECTOR_TARGET bool run_paired(const vector_scores& sc, const sequence_pair& s,
                                   const extension_region& left, const extension_region& right,
                                   int64_t x, extension_state& left_st, extension_state& right_st) {
  const int64_t limit = paired_layers(sc, x, left_st, right_st);
  paired_band<Reach> b(sc, s.first, s.second, left, right, x, &left_st, &right_st);
  // While every lane of both bands has a cell, the masks are constants.
  const int64_t full = std::min({b.left_all, b.right_all, limit});
  int64_t k = 1;
  bool on = true;
  for (; on && k <= full; ++k) on = b.template step<true>(k);
  for (; on; ++k) {
    if (k > limit) return false;
    on = b.template step<false>(k);
  }
  b.finish();
  return true;
}

// Calls run(std::integral_constant<int64_t, reach>) for a reach of 1 .. kNarrowReach: the
// band's lanes and masks then follow from a constant.
template <typename Run>
VELK_VECTOR_TARGET inline void with_reach(int64_t reach, const Run& run) {
  switch (reach) {
    case 1:
      return run(std::integral_constant<int64_t, 1>{});
    case 2:
      return run(std::integral_constant<int64_t, 2>{});
    case 3:
      return run(std::integral_constant<int64_t, 3>{});
    case 4:
      return run(std::integral_constant<int64_t, 4>{});
    case 5:
      return run(std::integral_constant<int64_t, 5>{});
    case 6:
      return run(std::integral_constant<int64_t, 6>{});
    default:
      return run(std::integral_constant<int64_t, 7>{});
  }
}

// Two tracked bands, stepped in turn while both go on.
template <bool LeftA, bool LeftB>
VELK_VECTOR_TARGET void run_side_by_side(band_state<LeftA, true>& a, band_state<LeftB, true>& b) {
  step_side_by_side(a, b);
}

VELK_VECTOR_TARGET int64_t link_band(const vector_scores& sc, const uint8_t* first,
                                     const uint8_t* second, int64_t p1, int64_t n1, int64_t p2,
                                     int64_t n2, int64_t t, int64_t right_top, int64_t left_top,
                                     int64_t corner) {
  const band_constants c;
  band_state<false, false> e(sc, c, first, second, p1, n1, p2, n2, t, right_top, left_top, nullptr);
  e.run();
  if (e.collapsed) return -t;
  if (corner > e.r.top || -corner > e.l.top) return kMinusInfinity;
  alignas(64) int32_t s[kLanes];
  alignas(64) int32_t g[kLanes];
  const side_band& at = corner >= 0 ? e.r : e.l;
  _mm512_store_si512(s, at.s);
  _mm512_store_si512(g, at.g);
  const int64_t i = corner >= 0 ? corner : -corner;
  return std::max(s[i], g[i]);
}

// The shifts of a diagonal walk from at.h on, one lane each: lane delta + h on the right
// side, delta - h on the left, so that at step j the lanes read consecutive second-sequence
// bases. A shift's place in the walk's order (0, 1, -1, 2, -2, ...) is 2h - 1 for h > 0 and
// -2h otherwise.
VELK_VECTOR_TARGET int64_t shift_walks(const vector_scores& sc, bool right, const sequence_pair& s,
                                       int64_t p1, int64_t p2, int64_t n, int64_t x,
                                       const walk_point& at) {
  const int64_t delta = params().gv_delta;
  const int64_t j0 = at.jb + (right ? 0 : 1);
  if (j0 >= n) return kNoShift;  // every shift stops where it starts, at n
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i d = _mm512_set1_epi32(static_cast<int32_t>(delta));
  const __m512i h = right ? _mm512_sub_epi32(lane, d) : _mm512_sub_epi32(d, lane);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i order = _mm512_mask_blend_epi32(
      _mm512_cmpgt_epi32_mask(h, zero), _mm512_sub_epi32(zero, _mm512_add_epi32(h, h)),
      _mm512_sub_epi32(_mm512_add_epi32(h, h), _mm512_set1_epi32(1)));
  const int64_t first = at.h > 0 ? 2 * at.h - 1 : -2 * at.h;
  const __mmask16 remaining =
      _mm512_cmpge_epi32_mask(order, _mm512_set1_epi32(static_cast<int32_t>(first))) &
      _mm512_cmple_epi32_mask(lane, _mm512_set1_epi32(static_cast<int32_t>(2 * delta)));

  // Where each shift starts: its q2 must lie in the second sequence, and in a self scan not
  // be q1 itself. The bounds on h are clamped to the lanes' range.
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -64, 64)); };
  const int64_t h_low = right ? -(p2 + j0) : p2 - j0 - s.second_length + 1;
  const int64_t h_high = right ? s.second_length - p2 - j0 - 1 : p2 - j0;
  __mmask16 blocked = _mm512_cmplt_epi32_mask(h, _mm512_set1_epi32(clamp(h_low))) |
                      _mm512_cmpgt_epi32_mask(h, _mm512_set1_epi32(clamp(h_high)));
  if (s.self) {
    blocked |= _mm512_cmpeq_epi32_mask(h, _mm512_set1_epi32(clamp(right ? p1 - p2 : p2 - p1)));
  }
  // A shift's steps stay inside the second sequence up to its end.
  const int64_t reach = right ? s.second_length - p2 : p2 + 1;
  const __m512i ends = _mm512_min_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(n)),
      _mm512_sub_epi32(_mm512_set1_epi32(static_cast<int32_t>(std::min(reach, n + delta))), h));
  const __mmask16 at_end =
      _mm512_cmpeq_epi32_mask(ends, _mm512_set1_epi32(static_cast<int32_t>(n)));
  __m512i score = _mm512_add_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(at.gain + params().gv_gap_open)),
      _mm512_mullo_epi32(
          _mm512_abs_epi32(_mm512_sub_epi32(h, _mm512_set1_epi32(static_cast<int32_t>(at.hb)))),
          _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_extend))));

  // Every walking lane is scored whether it is decided or not, and the lanes in reach at
  // step j depend on j alone, so that only the masks wait for the scores.
  const __m512i minus_x = _mm512_set1_epi32(static_cast<int32_t>(-x));
  const __m512i gain = _mm512_set1_epi32(static_cast<int32_t>(at.gain));
  const auto walking = static_cast<__mmask16>(remaining & ~blocked);
  __mmask16 decided = 0, better = 0;
  __m512i jv = _mm512_set1_epi32(static_cast<int32_t>(j0));
  const __m512i one = _mm512_set1_epi32(1);
  const int64_t step = right ? 1 : -1;
  // The masks stay in mask registers: the loop waits for them alone.
  for (int64_t j = j0;; ++j) {
    const __mmask16 in = _mm512_mask_cmpgt_epi32_mask(walking, ends, jv);
    const __mmask16 open = _kandn_mask16(decided, in);
    if (_kortestz_mask16_u8(open, open) != 0) break;
    const int64_t base = right ? p2 + j - delta : p2 - j - delta;
    const auto* bases = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(s.second) +
                                                         static_cast<uintptr_t>(base));
    const __m512i idx = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(in, bases));
    const int32_t* row = sc.by_first[s.first[p1 + step * j]];
    score = _mm512_add_epi32(score, _mm512_permutex2var_epi32(_mm512_loadu_si512(row), idx,
                                                              _mm512_loadu_si512(row + 16)));
    // A pair below -x is never above the gain (0 or more, with x 0 or more).
    const __mmask16 drop = _mm512_cmplt_epi32_mask(score, minus_x);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(score, gain);
    better = _kor_mask16(better, _kand_mask16(up, open));
    decided = _kor_mask16(decided, _kand_mask16(_kor_mask16(drop, up), open));
    jv = _mm512_add_epi32(jv, one);
  }
  // The first shift in the walk's order that finds a better pair, or that walks undropped
  // to n, settles the walk.
  const auto ending = static_cast<__mmask16>(remaining & ~decided & ~blocked & at_end);
  const int32_t first_better = _mm512_mask_reduce_min_epi32(better, order);
  const int32_t first_ending = _mm512_mask_reduce_min_epi32(ending, order);
  if (better == 0 || first_better > first_ending) return kNoShift;
  return (first_better & 1) != 0 ? (first_better + 1) / 2 : -first_better / 2;
}
#endif

}  // namespace

void vector_scores::load() {
#if VELK_HAS_VECTORS
  loaded = true;
  if (made && std::memcmp(source, params().score_table, sizeof source) == 0) return;
  std::memcpy(source, params().score_table, sizeof source);
  made = true;
  usable = true;
  largest = 0;
  for (int a = 0; a < 32; ++a) {
    for (int b = 0; b < 32; ++b) {
      const int64_t v = params().score_table[a][b];
      if (v > kMaxCost || v < -kMaxCost) usable = false;
      by_first[a][b] = static_cast<int32_t>(v);
      by_second[b][a] = static_cast<int32_t>(v);
      by_first16[a][b] = static_cast<int16_t>(v);
      by_second16[b][a] = static_cast<int16_t>(v);
      largest = std::max(largest, abs64(v));
    }
  }
#else
  usable = false;
#endif
  loaded = true;
}

bool vectors_available() {
#if VELK_HAS_VECTORS
  static const bool available = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return available;
#else
  return false;
#endif
}

namespace {

// What every vector problem needs: gap costs the lanes hold, the instructions, and score
// tables (loaded first if need be) that the lanes hold.
bool vectors_ready(vector_scores& scores) {
  if (params().gv_gap_open < -kMaxCost || params().gv_gap_open > kMaxCost ||
      params().gv_gap_extend < -kMaxCost || params().gv_gap_extend > kMaxCost) {
    return false;
  }
  if (!vectors_available()) return false;
  if (!scores.loaded) scores.load();
  return scores.usable;
}

}  // namespace

bool vector_link_alignment(vector_scores& scores, const sequence_pair& s, int64_t p1, int64_t d1,
                           int64_t p2, int64_t d2, int64_t t, int64_t& result) {
  if (s.self || d1 < 1 || d2 < 1 || std::min(d1, d2) > kMaxLayers) return false;
  if (t < -kMaxCost * kMaxLayers || t > kMaxCost * kMaxLayers) return false;
  const int64_t corner = d2 - d1;
  const int64_t reach = params().gv_delta + 1;
  const int64_t right_top = reach + std::max<int64_t>(0, corner);
  const int64_t left_top = reach - std::min<int64_t>(0, corner);
  if (right_top >= kLanes || left_top >= kLanes) return false;
  if (!vectors_ready(scores)) return false;
#if VELK_HAS_VECTORS
  result = link_band(scores, s.first, s.second, p1, d1, p2, d2, t, right_top, left_top, corner);
  return true;
#else
  (void)p1;
  (void)p2;
  (void)result;
  return false;
#endif
}

namespace {

// What a vector extension needs beyond vectors_ready: no self pairs, a band of at most 16
// lanes a side, and a problem whose values the lanes hold.
bool extension_fits(const sequence_pair& s, int64_t n1, int64_t n2, int64_t x,
                    const extension_state& st) {
  return !s.self && params().gv_delta + 1 < kLanes && std::min(n1, n2) <= kMaxLayers && x >= 0 &&
         x <= kMaxCost * kMaxLayers && st.gain >= 0 && st.gain <= kMaxCost * kMaxLayers;
}

}  // namespace

bool vector_banded_extension(vector_scores& scores, side dir, const sequence_pair& s, int64_t p1,
                             int64_t n1, int64_t p2, int64_t n2, int64_t x, extension_state& st) {
  if (!extension_fits(s, n1, n2, x, st) || !vectors_ready(scores)) return false;
#if VELK_HAS_VECTORS
  const int64_t reach = params().gv_delta + 1;
  const band_constants c;
  if (reach <= kNarrowReach) {
    with_reach(reach, [&](auto r) {
      if (dir == side::left) {
        run_narrow<true, r>(scores, s, {p1, n1, p2, n2}, x, st);
      } else {
        run_narrow<false, r>(scores, s, {p1, n1, p2, n2}, x, st);
      }
    });
    return true;
  }
  if (dir == side::left) {
    band_state<true, true>(scores, c, s.first, s.second, p1, n1, p2, n2, x, reach, reach, &st)
        .run();
  } else {
    band_state<false, true>(scores, c, s.first, s.second, p1, n1, p2, n2, x, reach, reach, &st)
        .run();
  }
  return true;
#else
  (void)dir;
  (void)p1;
  (void)p2;
  return false;
#endif
}

bool vector_banded_extensions(vector_scores& scores, const sequence_pair& s,
                              const extension_region& left, const extension_region& right,
                              int64_t x, extension_state& left_st, extension_state& right_st) {
  if (!extension_fits(s, left.n1, left.n2, x, left_st) ||
      !extension_fits(s, right.n1, right.n2, x, right_st) || !vectors_ready(scores)) {
    return false;
  }
#if VELK_HAS_VECTORS
  const int64_t reach = params().gv_delta + 1;
  if (reach <= kNarrowReach) {
    // Both bands in one vector while 16 bits hold them (nearly always), else one vector each.
    with_reach(reach, [&](auto r) {
      if (std::min(left.n1, left.n2) < 1 || std::min(right.n1, right.n2) < 1 ||
          !run_paired<r>(scores, s, left, right, x, left_st, right_st)) {
        run_narrow_side_by_side<true, false, r>(scores, s, left, right, x, left_st, right_st);
      }
    });
    return true;
  }
  const band_constants c;
  band_state<true, true> a(scores, c, s.first, s.second, left.p1, left.n1, left.p2, left.n2, x,
                           reach, reach, &left_st);
  band_state<false, true> b(scores, c, s.first, s.second, right.p1, right.n1, right.p2, right.n2, x,
                            reach, reach, &right_st);
  run_side_by_side(a, b);
  return true;
#else
  return false;
#endif
}

bool vector_shift_walks(vector_scores& scores, side dir, const sequence_pair& s, int64_t p1,
                        int64_t p2, int64_t n, int64_t x, const walk_point& at, int64_t& next) {
  if (2 * params().gv_delta + 1 > kLanes || x < 0 || x > kMaxCost * kMaxLayers) return false;
  if (n > kMaxLayers || at.gain < 0 || at.gain > kMaxCost * kMaxLayers) return false;
  if (!vectors_ready(scores)) return false;
#if VELK_HAS_VECTORS
  next = shift_walks(scores, dir == side::right, s, p1, p2, n, x, at);
  return true;
#else
  (void)dir;
  (void)s;
  (void)p1;
  (void)p2;
  (void)next;
  return false;
#endif
}

}  // namespace velk
