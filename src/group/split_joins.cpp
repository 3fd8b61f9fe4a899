#include "group/split_joins.h"

#include <algorithm>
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

int64_t split_joins(ma_list& alignments, tuple_pool& tuples, const uint8_t* query,
                    const sequence_set& second) {
  std::vector<column> cols;
  std::vector<int32_t> path;
  int64_t changed = 0;
  const int64_t margin = end_margin();
  MA* prev = nullptr;
  for (MA* ma = alignments.head; ma != nullptr;) {
    MA* next = ma->next;
    const uint8_t* s = second.data.data() + second.chunkstart[ma->chunk];
    cols.clear();
    for_each_column(*ma, query, s, kSplitNames, path, [&](int32_t code, int64_t p, int64_t q) {
      int64_t v;
      if (is_pair_code(code)) {
        v = params().score_table[query[p]][s[q]];
      } else {
        v = code == kFirstGapOpen || code == kSecondGapOpen ? params().gv_gap_open
                                                            : params().gv_gap_extend;
      }
      cols.push_back({code, p, q, v});
    });
    const std::vector<part> parts = parts_of(cols, kDropTimesX * params().gv_xdrop, margin);
    const bool same = parts.size() == 1 && parts[0].from == 0 && parts[0].to + 1 == cols.size();
    if (cols.empty() || same) {
      prev = ma;
      ma = next;
      continue;
    }
    ++changed;
    MA* first = nullptr;
    MA* last = nullptr;
    for (const part& p : parts) {
      MA* piece = make_part(*ma, cols, p, tuples);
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
