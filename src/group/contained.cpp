#include "group/contained.h"

#include <algorithm>
#include <cstdlib>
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

}  // namespace

int64_t drop_contained(ma_list& list, tuple_pool& pool, int64_t delta) {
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
