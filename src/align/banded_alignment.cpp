#include "align/banded_alignment.h"

#include <algorithm>
#include <string>

#include "base/diagnostics.h"
#include "base/direct_table.h"
#include "base/numeric.h"
#include "base/parameters.h"

namespace velk {
namespace {

struct consumed_bases {
  int64_t x;  // first-sequence bases consumed from the anchor
  int64_t y;  // second-sequence bases
};

// The band of one region. S is the short side, L the long side (S is the second sequence
// when the lengths are equal). Cell (s, l) lives in row min(s, l), column l - s + e.
struct band {
  const uint8_t* first;
  const uint8_t* second;
  int64_t pos1, pos2;  // the anchor
  bool left;           // the DP grows leftwards from the anchor, reading backwards
  bool short_first;
  int64_t len_s, len_l;
  int64_t d;  // len_l - len_s; the far corner is in column d + e
  int64_t e;
  int64_t w;  // columns per row

  consumed_bases consumed(int64_t r, int64_t c) const {
    const int64_t k = c - e;
    const int64_t s = k >= 0 ? r : r - k;
    const int64_t l = k >= 0 ? r + k : r;
    return short_first ? consumed_bases{s, l} : consumed_bases{l, s};
  }

  // Score of the pair column that enters the cell in row r, column c.
  int64_t sigma(int64_t r, int64_t c) const {
    const consumed_bases b = consumed(r, c);
    const int64_t p1 = left ? pos1 - b.x : pos1 + b.x - 1;
    const int64_t p2 = left ? pos2 - b.y : pos2 + b.y - 1;
    // Self-comparison: a base is never aligned with itself.
    if (first == second && p1 == p2) return kMinusInfinity;
    return params().score_table[first[p1]][second[p2]];
  }

  int32_t l_code(bool opened) const {
    if (short_first) return opened ? kSecondGapOpen : kSecondGapContinue;
    return opened ? kFirstGapOpen : kFirstGapContinue;
  }
  int32_t s_code(bool opened) const {
    if (short_first) return opened ? kFirstGapOpen : kFirstGapContinue;
    return opened ? kSecondGapOpen : kSecondGapContinue;
  }
};

band make_band(const region& rg, int64_t margin) {
  band b{};
  b.first = rg.first;
  b.second = rg.second;
  b.pos1 = rg.pos1;
  b.pos2 = rg.pos2;
  b.left = rg.kind == region_kind::left;
  b.short_first = rg.len1 < rg.len2;
  b.len_s = std::min(rg.len1, rg.len2);
  b.len_l = std::max(rg.len1, rg.len2);
  b.d = b.len_l - b.len_s;
  b.e = margin + 1;
  // The end regions come from extensions in a band of 2e + 1, so their far corner lies in
  // it; should one ever not, the middle band keeps the far corner addressable.
  const bool narrow = rg.kind != region_kind::middle && b.d <= b.e;
  b.w = narrow ? 2 * b.e + 1 : b.d + 2 * b.e + 1;
  return b;
}

struct dp_tables {
  direct_table<int64_t> mt;  // best path whose last column is a pair
  direct_table<int64_t> in;  // best path whose last column is a gap column
};

int64_t gap_from(int64_t in_a, int64_t mt_a, int64_t in_b, int64_t mt_b) {
  return std::max(params().gv_gap_extend + std::max(in_a, in_b),
                  params().gv_gap_open + std::max(mt_a, mt_b));
}

int64_t gap_from(int64_t in_a, int64_t mt_a) {
  return std::max(params().gv_gap_extend + in_a, params().gv_gap_open + mt_a);
}

void fill_tables(const band& b, dp_tables& t) {
  const int64_t e = b.e;
  const int64_t w = b.w;
  int64_t* m0 = t.mt[0];
  int64_t* g0 = t.in[0];
  for (int64_t c = 0; c < w; ++c) {
    const int64_t k = c < e ? e - c : c - e;
    m0[c] = kMinusInfinity;
    g0[c] = params().gv_gap_open + params().gv_gap_extend * (k - 1);
  }
  m0[e] = 0;
  g0[e] = kMinusInfinity;

  for (int64_t r = 1; r <= b.len_s; ++r) {
    int64_t* m = t.mt[r];
    int64_t* g = t.in[r];
    const int64_t* pm = t.mt[r - 1];
    const int64_t* pg = t.in[r - 1];
    const int64_t lo = std::max<int64_t>(0, e - (b.len_s - r));
    const int64_t hi = std::min(w - 1, e + b.len_l - r);
    for (int64_t c = 0; c < lo; ++c) m[c] = kMinusInfinity;
    for (int64_t c = lo; c <= hi; ++c) m[c] = std::max(pm[c], pg[c]) + b.sigma(r, c);
    for (int64_t c = hi + 1; c < w; ++c) m[c] = kMinusInfinity;

    // Offset k - 1 predecessor: column c - 1, row r when k > 0, else r - 1.
    // Offset k + 1 predecessor: column c + 1, row r - 1 when k >= 0, else r.
    // This column order has every same-row predecessor ready before it is read.
    g[e] = gap_from(pg[e - 1], pm[e - 1], pg[e + 1], pm[e + 1]);
    for (int64_t c = e - 1; c >= 1; --c) g[c] = gap_from(pg[c - 1], pm[c - 1], g[c + 1], m[c + 1]);
    g[0] = gap_from(g[1], m[1]);
    for (int64_t c = e + 1; c <= w - 2; ++c) {
      g[c] = gap_from(g[c - 1], m[c - 1], pg[c + 1], pm[c + 1]);
    }
    g[w - 1] = gap_from(g[w - 2], m[w - 2]);
  }
}

void consistency_warning(const region_names& names, int n) {
  warning(std::string(names.warning_name) + "() " + std::to_string(n));
}

// Writes codes in traceback order (from the far corner towards the anchor).
struct code_sink {
  int32_t* out;
  int64_t n = 0;
  void put(int32_t code) { out[n++] = code; }
};

// The bases between the anchor and the cell where the traceback ended, as one gap run:
// first-sequence bases before second-sequence bases in sequence order, opened next to the
// anchor (the run's first column in DP order). At row 0 one of the two counts is 0, which
// gives the |k| gap columns of the first row or column of the DP.
void put_gap_run(const band& b, consumed_bases rest, code_sink& sink) {
  const int64_t n = rest.x + rest.y;
  for (int64_t i = 0; i < n; ++i) {
    // Traceback order is sequence order for the left kind, its reverse otherwise.
    const bool first_base = b.left ? i < rest.x : i >= rest.y;
    const bool opened = i == n - 1;
    if (first_base) {
      sink.put(opened ? kFirstGapOpen : kFirstGapContinue);
    } else {
      sink.put(opened ? kSecondGapOpen : kSecondGapContinue);
    }
  }
}

// Traces back from the cell in row r, column c (in `in` when in_gap, else in `mt`) to the
// anchor. Ties: in mt the mt predecessor wins; in `in` the order L opened, S opened,
// L continued, S continued.
void trace_back(const band& b, const dp_tables& t, int64_t r, int64_t c, bool in_gap,
                const region_names& names, code_sink& sink) {
  while (r > 0) {
    if (!in_gap) {
      const int64_t sig = b.sigma(r, c);
      const int64_t v = t.mt[r][c];
      if (v == t.mt[r - 1][c] + sig) {
        sink.put(kPair);
      } else if (v == t.in[r - 1][c] + sig) {
        sink.put(kPairAfterGap);
        in_gap = true;
      } else {
        consistency_warning(names, 1);
        break;
      }
      --r;
      continue;
    }
    const int64_t k = c - b.e;
    const int64_t v = t.in[r][c];
    const int64_t r_minus = k > 0 ? r : r - 1;
    const int64_t r_plus = k >= 0 ? r - 1 : r;
    const bool has_minus = c >= 1;
    const bool has_plus = c <= b.w - 2;
    if (has_minus && v == t.mt[r_minus][c - 1] + params().gv_gap_open) {
      sink.put(b.l_code(true));
      in_gap = false;
      r = r_minus;
      --c;
    } else if (has_plus && v == t.mt[r_plus][c + 1] + params().gv_gap_open) {
      sink.put(b.s_code(true));
      in_gap = false;
      r = r_plus;
      ++c;
    } else if (has_minus && v == t.in[r_minus][c - 1] + params().gv_gap_extend) {
      sink.put(b.l_code(false));
      r = r_minus;
      --c;
    } else if (has_plus && v == t.in[r_plus][c + 1] + params().gv_gap_extend) {
      sink.put(b.s_code(false));
      r = r_plus;
      ++c;
    } else {
      consistency_warning(names, 2);
      break;
    }
  }
  put_gap_run(b, b.consumed(r, c), sink);
}

// Middle and right kinds: `path` serves as bk. Entry 0 names the far corner's table,
// entries 1.. the codes from the far corner back to the anchor.
void align_from_anchor(const region& rg, const band& b, const region_names& names,
                       std::vector<int32_t>& path) {
  checked_resize(path, static_cast<std::size_t>(rg.len1 + rg.len2 + 1), "bk");
  code_sink sink{path.data() + 1};
  {
    dp_tables t{int_directtable<int64_t>(b.len_s + 1, b.w),
                int_directtable<int64_t>(b.len_s + 1, b.w)};
    fill_tables(b, t);
    const int64_t r = b.len_s;
    const int64_t c = b.d + b.e;
    const bool in_gap = t.mt[r][c] < t.in[r][c];
    path[0] = in_gap ? kPairAfterGap : kPair;
    trace_back(b, t, r, c, in_gap, names, sink);
  }

  const int64_t written = 1 + sink.n;
  std::reverse(path.begin() + 1, path.begin() + written);
  int64_t i = 0;
  int64_t j = 0;
  int64_t out = 0;
  for (int64_t idx = 1; idx < written && (i < rg.len1 || j < rg.len2); ++idx) {
    const int32_t code = path[idx];
    if (code < kPair || code > kSecondGapContinue) {
      consistency_warning(names, 3);
      continue;
    }
    if (!is_second_base_code(code)) ++i;
    if (!is_first_base_code(code)) ++j;
    path[out++] = code;
  }
  path.resize(static_cast<std::size_t>(out));
}

// Left kind: the traceback from the far corner (the region's left end) meets the columns
// in sequence order. The far corner's column is always a pair.
void align_towards_anchor(const region& rg, const band& b, const region_names& names,
                          std::vector<int32_t>& path) {
  checked_resize(path, static_cast<std::size_t>(rg.len1 + rg.len2), "path");
  code_sink sink{path.data()};
  {
    dp_tables t{int_directtable<int64_t>(b.len_s + 1, b.w),
                int_directtable<int64_t>(b.len_s + 1, b.w)};
    fill_tables(b, t);
    const int64_t r = b.len_s;
    const int64_t c = b.d + b.e;
    if (r == 0) {
      put_gap_run(b, b.consumed(r, c), sink);
    } else {
      const bool in_gap = t.mt[r][c] < t.in[r][c];
      sink.put(in_gap ? kPairAfterGap : kPair);
      trace_back(b, t, r - 1, c, in_gap, names, sink);
    }
  }
  path.resize(static_cast<std::size_t>(sink.n));
}

}  // namespace

void alignment_SG_Border(const region& r, const region_names& names, std::vector<int32_t>& path) {
  align_in_band(r, params().gv_delta, names, path);
}

void align_in_band(const region& r, int64_t margin, const region_names& names,
                   std::vector<int32_t>& path) {
  const band b = make_band(r, margin);
  if (b.left) {
    align_towards_anchor(r, b, names, path);
  } else {
    align_from_anchor(r, b, names, path);
  }
}

}  // namespace velk
