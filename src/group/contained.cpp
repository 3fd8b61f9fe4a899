#include "group/contained.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace velk {
namespace {

// A stretch of a path over the second-sequence interval [s_from, s_to): its diagonals
// (second minus first position) lie in [d_lo, d_hi].
struct path_part {
  int64_t s_from, s_to;
  int64_t d_lo, d_hi;
};

// The stretch between the points (q1, s1) and (q2, s2), where the path is known only to stay
// in the rectangle they span: every diagonal of that rectangle.
void add_between(std::vector<path_part>& parts, int64_t q1, int64_t s1, int64_t q2, int64_t s2) {
  if (s2 <= s1 && q2 <= q1) return;
  // An indel-only stretch still counts at its position, one base wide.
  parts.push_back({s1, std::max(s2, s1 + 1), s1 - std::max(q1, q2), std::max(s1, s2) - q1});
}

// The path of an alignment, in increasing second-sequence order.
std::vector<path_part> path_of(const MA& ma) {
  std::vector<path_part> parts;
  int64_t q = ma.q_start, s = ma.s_start;
  for (const tuple* t = ma.tuples; t != nullptr; t = t->next) {
    add_between(parts, q, s, first_start(*t), second_start(*t));
    parts.push_back({second_start(*t), second_end(*t), t->diag, t->diag});
    q = std::max(q, first_end(*t));
    s = std::max(s, second_end(*t));
  }
  add_between(parts, q, s, ma.q_end, ma.s_end);
  return parts;
}

int64_t distance_to(int64_t d, const path_part& p) {
  if (d < p.d_lo) return p.d_lo - d;
  if (d > p.d_hi) return d - p.d_hi;
  return 0;
}

// True when at least half of the inner alignment's anchor bases are near the path.
bool runs_near(const MA& inner, const std::vector<path_part>& path, int64_t delta) {
  int64_t total = 0, near = 0;
  std::size_t k = 0;
  for (const tuple* t = inner.tuples; t != nullptr; t = t->next) {
    const int64_t from = second_start(*t), to = second_end(*t);
    total += to - from;
    // Tuples of a chain advance along the second sequence; the path's parts too, but a part
    // may reach back over the one before it after a shortened junction: rewind to the
    // first part that may still overlap.
    while (k > 0 && path[k - 1].s_to > from) --k;
    while (k < path.size() && path[k].s_to <= from) ++k;
    int64_t counted_to = from;
    for (std::size_t j = k; j < path.size() && path[j].s_from < to; ++j) {
      const int64_t a = std::max(counted_to, path[j].s_from);
      const int64_t b = std::min(to, path[j].s_to);
      if (b > a && distance_to(t->diag, path[j]) <= delta) {
        near += b - a;
        counted_to = b;
      }
    }
  }
  return total > 0 && 2 * near >= total;
}

// Marks (in `near`, indexed from inner.s_start) the anchor bases of the inner alignment that
// lie within `delta` diagonals of the path; returns whether any was marked.
bool mark_near(const MA& inner, const std::vector<path_part>& path, int64_t delta,
               std::vector<char>& near) {
  bool any = false;
  for (const tuple* t = inner.tuples; t != nullptr; t = t->next) {
    const int64_t from = second_start(*t), to = second_end(*t);
    for (const path_part& p : path) {
      if (p.s_to <= from || p.s_from >= to || distance_to(t->diag, p) > delta) continue;
      for (int64_t b = std::max(from, p.s_from); b < std::min(to, p.s_to); ++b) {
        near[b - inner.s_start] = 1;
        any = true;
      }
    }
  }
  return any;
}

// The bases of [from, to) that none of the intervals covers.
int64_t uncovered(int64_t from, int64_t to, std::vector<std::pair<int64_t, int64_t>>& cover) {
  std::sort(cover.begin(), cover.end());
  int64_t at = from, open = 0;
  for (const auto& [a, b] : cover) {
    if (a > at) open += std::min(a, to) - at;
    at = std::max(at, b);
    if (at >= to) break;
  }
  return open + std::max<int64_t>(0, to - at);
}

struct entry {
  MA* ma;
  int64_t order;  // place in the list
  std::vector<path_part> path;
  bool path_built = false;
  bool dropped = false;
};

bool outranks(const entry& y, const entry& x) {
  return y.ma->score > x.ma->score || (y.ma->score == x.ma->score && y.order < x.order);
}

bool contains(const MA& y, const MA& x) {
  return y.chunk == x.chunk && y.q_start <= x.q_start && x.q_end <= y.q_end &&
         y.s_start <= x.s_start && x.s_end <= y.s_end;
}

const std::vector<path_part>& path_of(entry& e) {
  if (!e.path_built) {
    e.path = path_of(*e.ma);
    e.path_built = true;
  }
  return e.path;
}

// The joint rule over the alignments the single-container rule kept, from the best down,
// so that what covers an alignment is itself reported.
int64_t drop_jointly_covered(std::vector<entry>& entries, int64_t delta, int64_t joint_gap) {
  std::vector<entry*> by_start;
  int64_t longest = 0;
  for (entry& e : entries) {
    if (e.dropped) continue;
    by_start.push_back(&e);
    longest = std::max(longest, e.ma->s_end - e.ma->s_start);
  }
  const auto start_less = [](const entry* a, const entry* b) {
    if (a->ma->chunk != b->ma->chunk) return a->ma->chunk < b->ma->chunk;
    if (a->ma->s_start != b->ma->s_start) return a->ma->s_start < b->ma->s_start;
    return a->order < b->order;
  };
  std::sort(by_start.begin(), by_start.end(), start_less);
  std::vector<entry*> by_rank = by_start;
  std::sort(by_rank.begin(), by_rank.end(),
            [](const entry* a, const entry* b) { return outranks(*a, *b); });
  std::vector<char> near;
  std::vector<std::pair<int64_t, int64_t>> on_first, on_second;
  int64_t dropped = 0;
  for (entry* x : by_rank) {
    const MA& xm = *x->ma;
    if (xm.s_end <= xm.s_start || xm.q_end <= xm.q_start) continue;
    near.assign(static_cast<std::size_t>(xm.s_end - xm.s_start), 0);
    on_first.clear();
    on_second.clear();
    // Every alignment that may overlap x on the second sequence starts within `longest`
    // before x's start and before x's end.
    const int64_t chunk = xm.chunk;
    auto it = std::lower_bound(by_start.begin(), by_start.end(), xm.s_start - longest,
                               [chunk](const entry* e, int64_t from) {
                                 return e->ma->chunk != chunk ? e->ma->chunk < chunk
                                                              : e->ma->s_start < from;
                               });
    for (; it != by_start.end(); ++it) {
      entry* y = *it;
      const MA& ym = *y->ma;
      if (ym.chunk != xm.chunk || ym.s_start >= xm.s_end) break;
      if (y == x || y->dropped || !outranks(*y, *x)) continue;
      if (ym.s_end <= xm.s_start || ym.q_end <= xm.q_start || ym.q_start >= xm.q_end) continue;
      if (!mark_near(xm, path_of(*y), delta, near)) continue;
      on_first.emplace_back(ym.q_start, ym.q_end);
      on_second.emplace_back(ym.s_start, ym.s_end);
    }
    if (on_first.empty()) continue;
    int64_t total = 0, near_bases = 0;
    for (const tuple* t = xm.tuples; t != nullptr; t = t->next) total += t->size;
    for (char c : near) near_bases += c;
    if (total == 0 || 2 * near_bases < total) continue;
    if (uncovered(xm.q_start, xm.q_end, on_first) > joint_gap) continue;
    if (uncovered(xm.s_start, xm.s_end, on_second) > joint_gap) continue;
    x->dropped = true;
    ++dropped;
  }
  return dropped;
}

}  // namespace

int64_t drop_contained(ma_list& list, tuple_pool& pool, int64_t delta, int64_t joint_gap) {
  std::vector<entry> entries;
  for (MA* ma = list.head; ma != nullptr; ma = ma->next) {
    entries.push_back({ma, static_cast<int64_t>(entries.size()), {}, false, false});
  }
  // A container starts no later on the second sequence than what it contains, and when both
  // start together it ends no earlier: in this order it always comes first, so one sweep
  // with the alignments still open at the current start finds every container.
  std::vector<entry*> order;
  order.reserve(entries.size());
  for (entry& e : entries) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const entry* a, const entry* b) {
    if (a->ma->chunk != b->ma->chunk) return a->ma->chunk < b->ma->chunk;
    if (a->ma->s_start != b->ma->s_start) return a->ma->s_start < b->ma->s_start;
    if (a->ma->s_end != b->ma->s_end) return a->ma->s_end > b->ma->s_end;
    return outranks(*a, *b);
  });
  std::vector<entry*> open;
  int64_t dropped = 0;
  for (entry* x : order) {
    std::erase_if(open, [x](const entry* y) {
      return y->ma->chunk != x->ma->chunk || y->ma->s_end < x->ma->s_start;
    });
    for (entry* y : open) {
      if (!outranks(*y, *x) || !contains(*y->ma, *x->ma)) continue;
      if (!y->path_built) {
        y->path = path_of(*y->ma);
        y->path_built = true;
      }
      if (runs_near(*x->ma, y->path, delta)) {
        x->dropped = true;
        ++dropped;
        break;
      }
    }
    open.push_back(x);
  }
  if (joint_gap >= 0) {
    dropped += drop_jointly_covered(entries, std::max(delta, kJointDelta), joint_gap);
  }
  if (dropped == 0) return 0;
  list = ma_list{};
  for (entry& e : entries) {
    e.ma->next = nullptr;
    if (e.dropped) {
      free_MA(e.ma, pool);
    } else {
      list.append(e.ma, e.ma);
    }
  }
  return dropped;
}

}  // namespace velk
