#include "hits/vector_bands.h"

#include <algorithm>
#include <climits>
#include <cstring>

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

#define VELK_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))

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

VELK_VECTOR_TARGET int64_t link_band(const vector_scores& sc, const uint8_t* first,
                                     const uint8_t* second, int64_t p1, int64_t n1, int64_t p2,
                                     int64_t n2, int64_t t, int64_t right_top, int64_t left_top,
                                     int64_t corner) {
  const __m512i go = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_open));
  const __m512i ge = _mm512_set1_epi32(static_cast<int32_t>(params().gv_gap_extend));
  const __m512i minus_inf = _mm512_set1_epi32(static_cast<int32_t>(kMinusInfinity));
  const __m512i fill = _mm512_set1_epi32(kFill);
  const __m512i minus_x = _mm512_set1_epi32(static_cast<int32_t>(-t));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i lane_ge = _mm512_mullo_epi32(lane, ge);

  // Diagonal 0 starts at 0 with no gap; diagonal d != 0 in a gap of |d| columns.
  const __m512i s0 = _mm512_mask_mov_epi32(minus_inf, 1, _mm512_setzero_si512());
  const __m512i g_start =
      _mm512_add_epi32(go, _mm512_mullo_epi32(_mm512_sub_epi32(lane, _mm512_set1_epi32(1)), ge));
  const __m512i g0_start = _mm512_mask_mov_epi32(g_start, 1, minus_inf);
  side_band r{_mm512_mask_blend_epi32(up_to(right_top), fill, s0),
              _mm512_mask_blend_epi32(up_to(right_top), fill, g0_start), right_top};
  side_band l{_mm512_mask_blend_epi32(up_to(left_top), fill, s0),
              _mm512_mask_blend_epi32(up_to(left_top), fill, g0_start), left_top};

  const int64_t layers = std::min(n1, n2);
  for (int64_t k = 1; k <= layers; ++k) {
    // Right lane i pairs first[p1 - 1 + k] with second[p2 - 1 + k + i], left lane i pairs
    // first[p1 - 1 + k + i] with second[p2 - 1 + k]; only lanes inside the region are read.
    const __mmask16 r_in = up_to(std::min(r.top, n2 - k));
    const __mmask16 l_in = up_to(std::min(l.top, n1 - k));
    const int32_t* row = sc.by_first[first[p1 - 1 + k]];
    const int32_t* col = sc.by_second[second[p2 - 1 + k]];
    const __m512i r_idx = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(r_in, second + p2 - 1 + k));
    const __m512i l_idx = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(l_in, first + p1 - 1 + k));
    const __m512i r_pair =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(row), r_idx, _mm512_loadu_si512(row + 16));
    const __m512i l_pair =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(col), l_idx, _mm512_loadu_si512(col + 16));
    // Inside the band but outside the region: minus infinity; beyond the band: fill.
    const __m512i r_out = _mm512_mask_blend_epi32(up_to(r.top), fill, minus_inf);
    const __m512i l_out = _mm512_mask_blend_epi32(up_to(l.top), fill, minus_inf);
    const __m512i r_s =
        _mm512_mask_blend_epi32(r_in, r_out, _mm512_add_epi32(_mm512_max_epi32(r.s, r.g), r_pair));
    const __m512i l_s =
        _mm512_mask_blend_epi32(l_in, l_out, _mm512_add_epi32(_mm512_max_epi32(l.s, l.g), l_pair));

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
    if (r_top == 0 && l_top == 0) return -t;  // collapsed

    // What the previous layer's diagonal i + 1 gives diagonal i through a gap.
    const __m512i r_from =
        shift_down(_mm512_max_epi32(_mm512_add_epi32(r.s, go), _mm512_add_epi32(r.g, ge)), fill);
    const __m512i l_from =
        shift_down(_mm512_max_epi32(_mm512_add_epi32(l.s, go), _mm512_add_epi32(l.g, ge)), fill);
    const int32_t minus_inf32 = static_cast<int32_t>(kMinusInfinity);
    const int32_t g0 = std::max(l_top > 0 ? _mm512_cvtsi512_si32(l_from) : minus_inf32,
                                r_top > 0 ? _mm512_cvtsi512_si32(r_from) : minus_inf32);
    // Lanes above the new top keep what they hold; the next layer makes them fill.
    r.g = gap_states(r_s, r_from, r_top, g0, r.top > 7, go, ge, lane_ge, fill);
    l.g = gap_states(l_s, l_from, l_top, g0, l.top > 7, go, ge, lane_ge, fill);
    r.s = r_s;
    l.s = l_s;
    r.top = r_top;
    l.top = l_top;
  }
  if (corner > r.top || -corner > l.top) return kMinusInfinity;
  alignas(64) int32_t s[kLanes];
  alignas(64) int32_t g[kLanes];
  const side_band& at = corner >= 0 ? r : l;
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
  for (int a = 0; a < 32; ++a) {
    for (int b = 0; b < 32; ++b) {
      const int64_t v = params().score_table[a][b];
      if (v > kMaxCost || v < -kMaxCost) usable = false;
      by_first[a][b] = static_cast<int32_t>(v);
      by_second[b][a] = static_cast<int32_t>(v);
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
                                __builtin_cpu_supports("avx512vl");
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
