#include "group/split_joins.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "align/banded_alignment.h"
#include "base/diagnostics.h"
#include "base/parameters.h"
#include "hits/records.h"

namespace velk {
namespace {

constexpr region_name_table kSplitNames{
    {"split_joins_middle"}, {"split_joins_right"}, {"split_joins_left"}};

// A cut needs a drop of twice -X: with -X itself the indels of homology at 25 % and more
// substitutions cut islands into parts that fall below the threshold (on 1 Mb island
// pairs at 10 to 35 %, 3 to 10 points of sensitivity lost, against 0 to 0.5 with twice).
constexpr int64_t kDropTimesX = 2;

struct column {
  int32_t code;
  int64_t p, q;   // first- and second-sequence positions
  int64_t score;  // of the column alone
};

// Column ranges [from, to] (inclusive) of the parts that the X-drop leaves, each trimmed to
// its best-scoring start and end, and their scores.
struct part {
  std::size_t from, to;
  int64_t score;
};

// An end is kept only where it gains at least a match's score over every shorter end: a
// chance extension past the end of the similarity (a match or two that the next mismatch
// does not quite take back) goes. On 1 Mb island pairs at 10 to 35 % substitutions, this
// takes a third of the false-positive bases of the three options for 0.4 to 1.3 points of
// sensitivity; a margin of two matches would cost 1.3 to 3 points.
int64_t end_margin() {
  int64_t match = 1;
  for (const auto& row : params().score_table) {
    for (int64_t v : row) match = std::max(match, v);
  }
  return match - 1;
}

// The shortest end of the columns from..: the first where the prefix sum comes within
// `margin` of `best`, the largest prefix sum up to `best_end`.
std::size_t shortest_end(const std::vector<column>& c, std::size_t from, std::size_t best_end,
                         int64_t best, int64_t margin) {
  int64_t sum = 0;
  for (std::size_t k = from; k < best_end; ++k) {
    sum += c[k].score;
    if (sum >= best - margin) return k;
  }
  return best_end;
}

// The start of the columns from..to within the margin of the best-scoring one (where the
// suffix sum is largest), the shortest such, and the score of what is left.
part trimmed(const std::vector<column>& c, std::size_t from, std::size_t to, int64_t margin) {
  int64_t suffix = 0, best = 0;
  std::size_t start = to;
  for (std::size_t k = to + 1; k-- > from;) {
    suffix += c[k].score;
    if (suffix > best) {
      best = suffix;
      start = k;
    }
  }
  suffix = 0;
  for (std::size_t k = to + 1; k-- > start;) {
    suffix += c[k].score;
    if (suffix >= best - margin) return {k, to, suffix};
  }
  return {start, to, best};
}

std::vector<part> parts_of(const std::vector<column>& c, int64_t xdrop, int64_t margin) {
  std::vector<part> parts;
  std::size_t k = 0;
  while (k < c.size()) {
    int64_t run = 0, best = 0;
    std::size_t start = k, best_end = k;
    bool any = false;
    for (; k < c.size(); ++k) {
      run += c[k].score;
      if (run > best) {
        best = run;
        best_end = k;
        any = true;
      }
      if (!any && run <= 0) {  // nothing positive yet: the part starts later
        run = 0;
        start = k + 1;
        continue;
      }
      if (best - run > xdrop) break;
    }
    if (!any) break;
    parts.push_back(trimmed(c, start, shortest_end(c, start, best_end, best, margin), margin));
    k = best_end + 1;
  }
  return parts;
}

int64_t gap_cost(int64_t n) {
  return n <= 0 ? 0 : params().gv_gap_open + params().gv_gap_extend * (n - 1);
}

// The score of the column `code` at query position p and second position q.
int64_t column_score(int32_t code, const uint8_t* query, const uint8_t* s, int64_t p, int64_t q) {
  if (is_pair_code(code)) return params().score_table[query[p]][s[q]];
  return code == kFirstGapOpen || code == kSecondGapOpen ? params().gv_gap_open
                                                         : params().gv_gap_extend;
}

// A stretch between two parts is aligned afresh in a band this many diagonals beside its
// corners: wide enough for the path of an indel of up to 30 bases and the way back, which
// the band of the statistics (delta) can miss.
constexpr int64_t kRealignMargin = 32;
// Past this many cells of that band a stretch is not aligned afresh (it stays cut): such a
// stretch is no indel and no short patch of weak similarity.
constexpr int64_t kMaxRealignCells = int64_t{1} << 20;

// Appends the columns of the stretch strictly between the pair columns `a` and `b`, aligned
// afresh, to `out` and sets `score` to theirs; false when the stretch is too large to align.
bool realign_stretch(const column& a, const column& b, const uint8_t* query, const uint8_t* s,
                     std::vector<int32_t>& path, std::vector<column>& out, int64_t& score) {
  const int64_t p0 = a.p + 1, q0 = a.q + 1;
  const int64_t n1 = b.p - p0, n2 = b.q - q0;
  const int64_t width = std::abs(n1 - n2) + 2 * (kRealignMargin + 1) + 1;
  if ((std::min(n1, n2) + 1) * width > kMaxRealignCells) return false;
  path.clear();
  if (n1 > 0 && n2 > 0) {
    align_in_band(region{query, p0, n1, s, q0, n2, region_kind::middle}, kRealignMargin,
                  kSplitNames.middle, path);
  } else {
    for (int64_t k = 0; k < n1 + n2; ++k) {  // one gap run, opened next to `a`
      const bool open = k == 0;
      path.push_back(n1 > 0 ? (open ? kFirstGapOpen : kFirstGapContinue)
                            : (open ? kSecondGapOpen : kSecondGapContinue));
    }
  }
  score = 0;
  int64_t p = p0, q = q0;
  for (const int32_t code : path) {
    const int64_t v = column_score(code, query, s, p, q);
    out.push_back({code, p, q, v});
    score += v;
    if (!is_second_base_code(code)) ++p;
    if (!is_first_base_code(code)) ++q;
  }
  return true;
}

// Whether two parts that pass the threshold stay one alignment across the stretch between
// them, which scores `stretch` aligned afresh over n1 x n2 bases. Inside homology a drop of
// twice -X is mostly one indel of 10 bases or more, a patch where the rebuilt path strays
// from the homology's, or a cluster of substitutions; across unrelated sequence it is a
// spacer. So: the stretch, beside the cost of one gap of its length difference, scores at
// least -X / 2, and each part outscores it. On five 1 Mb long-block pairs at 15 %, the cuts
// inside the blocks took 0.0009 to 0.0013 of sensitivity, and with this 0.00001 to 0.00006;
// -X instead of -X / 2 keeps a few more joined, but bridges more short spacers (on 1 Mb island
// pairs at 35 %, up to 2 % more false-positive bases).
bool stays_joined(int64_t stretch, int64_t n1, int64_t n2, int64_t left, int64_t right) {
  const int64_t unrelated = stretch - gap_cost(std::abs(n1 - n2));
  return 2 * unrelated >= -params().gv_xdrop && left + stretch > 0 && right + stretch > 0;
}

// The parts of `c` as columns of their own in `out`: neighbouring parts that pass the
// threshold and stay joined become one, through their stretch aligned afresh (the parts
// below the threshold between them go with it); the others keep their columns.
std::vector<part> rejoined(const std::vector<column>& c, const std::vector<part>& parts,
                           int64_t threshold, const uint8_t* query, const uint8_t* s,
                           std::vector<int32_t>& path, std::vector<column>& out) {
  std::vector<part> result;
  std::vector<column> stretch;
  out.clear();
  const auto copy = [&](const part& p) {
    out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(p.from),
               c.begin() + static_cast<std::ptrdiff_t>(p.to) + 1);
  };
  std::size_t i = 0;
  while (i < parts.size()) {
    part joined{out.size(), 0, parts[i].score};
    copy(parts[i]);
    std::size_t last = i;
    for (std::size_t k = i + 1; parts[i].score > threshold && k < parts.size(); ++k) {
      if (parts[k].score <= threshold) continue;
      const column& a = c[parts[last].to];
      const column& b = c[parts[k].from];
      int64_t score = 0;
      stretch.clear();
      if (!realign_stretch(a, b, query, s, path, stretch, score) ||
          !stays_joined(score, b.p - a.p - 1, b.q - a.q - 1, joined.score, parts[k].score)) {
        break;
      }
      out.insert(out.end(), stretch.begin(), stretch.end());
      copy(parts[k]);
      joined.score += score + parts[k].score;
      last = k;
    }
    joined.to = out.size() - 1;
    result.push_back(joined);
    i = last + 1;
  }
  return result;
}

// A new MA for the columns of `p`, with a tuple per run of pair columns.
MA* make_part(const MA& whole, const std::vector<column>& c, const part& p, tuple_pool& pool) {
  MA* ma = new MA(whole);
  ma->next = nullptr;
  ma->tuples = nullptr;
  ma->q_start = c[p.from].p;
  ma->s_start = c[p.from].q;
  ma->q_end = c[p.to].p + 1;
  ma->s_end = c[p.to].q + 1;
  ma->score = p.score;
  tuple* last = nullptr;
  std::size_t k = p.from;
  while (k <= p.to) {
    if (!is_pair_code(c[k].code)) {
      ++k;
      continue;
    }
    std::size_t e = k;
    while (e + 1 <= p.to && is_pair_code(c[e + 1].code)) ++e;
    const int64_t size = static_cast<int64_t>(e - k + 1);
    tuple* t = CreateTuple(pool, c[k].q + size, c[k].q - c[k].p, size);
    (last == nullptr ? ma->tuples : last->next) = t;
    last = t;
    k = e + 1;
  }
  return ma;
}

}  // namespace

int64_t split_joins(ma_list& alignments, tuple_pool& tuples, int64_t score_threshold,
                    const uint8_t* query, const sequence_set& second) {
  std::vector<column> cols, joined_cols;
  std::vector<int32_t> path;
  int64_t changed = 0;
  const int64_t margin = end_margin();
  MA* prev = nullptr;
  for (MA* ma = alignments.head; ma != nullptr;) {
    MA* next = ma->next;
    const uint8_t* s = second.data.data() + second.chunkstart[ma->chunk];
    cols.clear();
    for_each_column(*ma, query, s, kSplitNames, path, [&](int32_t code, int64_t p, int64_t q) {
      cols.push_back({code, p, q, column_score(code, query, s, p, q)});
    });
    const std::vector<part> cut = parts_of(cols, kDropTimesX * params().gv_xdrop, margin);
    const bool same = cut.size() == 1 && cut[0].from == 0 && cut[0].to + 1 == cols.size();
    if (cols.empty() || same) {
      prev = ma;
      ma = next;
      continue;
    }
    ++changed;
    const std::vector<part> parts =
        rejoined(cols, cut, score_threshold, query, s, path, joined_cols);
    MA* first = nullptr;
    MA* last = nullptr;
    for (const part& p : parts) {
      MA* piece = make_part(*ma, joined_cols, p, tuples);
      (last == nullptr ? first : last->next) = piece;
      last = piece;
    }
    if (first == nullptr) {  // nothing scores above zero: the alignment goes
      (prev == nullptr ? alignments.head : prev->next) = next;
      if (alignments.tail == ma) alignments.tail = prev;
    } else {
      (prev == nullptr ? alignments.head : prev->next) = first;
      last->next = next;
      if (alignments.tail == ma) alignments.tail = last;
      prev = last;
    }
    free_MA(ma, tuples);
    ma = next;
  }
  return changed;
}

}  // namespace velk
