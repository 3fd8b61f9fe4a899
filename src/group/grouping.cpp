#include "group/grouping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parameters.h"
#include "group/avl_tree.h"
#include "group/ma_tables.h"
#include "hits/feature.h"
#include "hits/records.h"

namespace velk {
namespace {

// Bound on the gaps between two linked alignments, shared out over the diagonal band.
constexpr int64_t kGapBound = 131072;
// Largest gap area (first-sequence gap times second-sequence gap) a junction may leave.
constexpr int64_t kJunctionAreaMax = 524287;

// A run of consecutive alignments of the list from the same second-file chunk.
struct alignment_run {
  MA* before;  // the alignment before the run, or null when the run starts the list
  MA* first;
  MA* last;
};

// Tuple X ends at `tx`, and Y's chain continues from `ty`.
struct junction {
  tuple* tx;
  tuple* ty;
};

// Tuples of finished alignments carry plain diagonals (records.h gives their geometry).

bool ends_at_or_beyond(const tuple& u, const tuple& t) {
  return first_end(u) >= first_end(t) && second_end(u) >= second_end(t);
}

bool ends_within(const tuple& u, const tuple& t) {
  return first_end(u) <= first_end(t) && second_end(u) <= second_end(t);
}

const tuple& last_tuple(const tuple* t) {
  while (t->next != nullptr) t = t->next;
  return *t;
}

// What one grouping works on.
struct grouping_pass {
  grouping_state& state;
  ma_list& alignments;
  tuple_pool& tuples;
  work_counts& counts;
};

// Score of the alignment a followed by b: both scores, a gap opening, one gap extension per
// diagonal of shift, and the shorter of the two gaps (or overlaps) at the worst score.
int64_t link_score(const MA& a, const MA& b) {
  const int64_t gq = b.q_start - a.q_end;
  const int64_t gs = b.s_start - a.s_end;
  const int64_t shift = std::abs((b.q_start - b.s_start) - (a.q_end - a.s_end));
  return a.score + b.score + params().gv_gap_open + params().gv_gap_extend * shift -
         std::abs(std::min(gq, gs) * params().max_abs_score);
}

// L + 1: the diagonals an alignment of this score can pay for in gap extensions, plus one.
// Without an extension cost every diagonal is in reach.
int64_t diagonal_reach(int64_t score) {
  constexpr int64_t kUnbounded = int64_t{1} << 60;
  if (params().gv_gap_extend == 0) return kUnbounded;
  const int64_t l =
      score / (-params().gv_gap_extend) + params().gv_gap_open / params().gv_gap_extend;
  return std::clamp(l, -kUnbounded, kUnbounded) + 1;
}

// Whether y may precede x; `h` receives their link score.
bool is_predecessor(const MA& y, const MA& x, int64_t gap_bound, int64_t& h) {
  const int64_t gs = x.s_start - y.s_end;
  const int64_t gq = x.q_start - y.q_end;
  if (std::abs(gs) >= gap_bound || std::abs(gq) >= gap_bound) return false;
  if (x.tuples == nullptr || y.tuples == nullptr) return false;
  const tuple& t1 = *x.tuples;
  const tuple& t2 = last_tuple(y.tuples);
  const int64_t tq = first_start(t1) - first_end(t2);
  const int64_t ts = second_start(t1) - second_end(t2);
  const __int128 spread = std::abs(ts - tq) + 2 * params().gv_delta + 1;
  if (spread * std::min(tq, ts) > kGapBound) return false;
  h = link_score(y, x);
  return h > std::max(x.score, y.score);
}

// Records the producer/customer links between g (an alignment just placed in the tree) and
// the alignments on nearby diagonals, visited outward from g's own entry.
void linking_search(list_MA* g, grouping_pass& f) {
  const MA& x = *g->ma;
  const int64_t d0 = x.q_start - x.s_start;
  const int64_t reach = diagonal_reach(x.score);
  const int64_t gap_bound = kGapBound / (2 * params().gv_delta + 1);
  avl_entry* lo = avl_find_nearest(f.state.grouping_tree, end_diagonal(x));
  avl_entry* hi = lo->next;
  bool at_lo = true;
  for (avl_entry* visit = lo; visit != nullptr; visit = at_lo ? lo : hi) {
    for (list_MA* e = visit->tail; e != nullptr; e = e->prev) {
      ++f.counts.nb_grouping_tests;
      int64_t h;
      if (e->ma == g->ma || !is_predecessor(*e->ma, x, gap_bound, h)) continue;
      if (table_MA_insert(e->customer, g, h, e) && !table_MA_insert(g->producer, e, h, g)) {
        table_MA_delete(e->customer, g);
      }
    }
    if (at_lo) {
      lo = lo->prev;
    } else {
      hi = hi->next;
    }
    if (lo != nullptr && lo->dist < d0 - reach) lo = nullptr;
    if (hi != nullptr && hi->dist > d0 + reach) hi = nullptr;
    at_lo = lo != nullptr && (hi == nullptr || hi->dist - d0 >= d0 - lo->dist);
  }
}

// 0 when the pieces touch or overlap on either sequence; saturates above the junction bound.
int64_t gap_area(const tuple& u, const tuple& w) {
  const int64_t gap_q = first_start(w) - first_end(u);
  const int64_t gap_s = second_start(w) - second_end(u);
  if (gap_q <= 0 || gap_s <= 0) return 0;
  if (gap_q > kJunctionAreaMax || gap_s > kJunctionAreaMax) return kJunctionAreaMax + 1;
  return std::min(gap_q * gap_s, kJunctionAreaMax + 1);
}

// Finds where x's chain can hand over to y's chain; false when it cannot.
bool find_junction(const MA& x, const MA& y, junction& j) {
  tuple* tx = x.tuples;
  tuple* ty = y.tuples;
  if (tx == nullptr || ty == nullptr) return false;
  if (!ends_at_or_beyond(*ty, *tx)) {
    while (ty != nullptr && !ends_at_or_beyond(*ty, *tx)) ty = ty->next;
    if (ty == nullptr) return false;
    j = {tx, ty};
    return true;
  }
  while (tx->next != nullptr && ends_within(*tx->next, *ty)) tx = tx->next;
  int64_t best_area = gap_area(*tx, *ty);
  bool found = best_area <= kJunctionAreaMax;
  if (!found) best_area = kJunctionAreaMax + 1;
  j = {tx, ty};
  tuple* w = y.tuples;
  for (tuple* u = tx; u != nullptr; u = u->next) {
    while (w != nullptr && !ends_at_or_beyond(*w, *u)) w = w->next;
    if (w == nullptr) break;
    const int64_t area = gap_area(*u, *w);
    if (area == 0 || area < best_area) {
      j = {u, w};
      best_area = area;
      found = true;
    }
  }
  return found;
}

// Joins the two chains at the junction: ty loses its start where it overlaps tx, the tuples
// of x after tx and of y before ty are freed, and y is left with an empty chain.
void connect_chains(const junction& j, MA& y, tuple_pool& pool) {
  tuple* tx = j.tx;
  tuple* ty = j.ty;
  while (ty->size > 0 &&
         (first_start(*ty) < first_end(*tx) || second_start(*ty) < second_end(*tx))) {
    --ty->size;
  }
  pool.release_chain(tx->next);
  for (tuple* t = y.tuples; t != ty;) {
    tuple* n = t->next;
    pool.release(t);
    t = n;
  }
  tx->next = ty;
  y.tuples = nullptr;
}

// Places x in the window queue and in its tree entry. Returns its tree element: with two
// empty tables when it opened the entry, without tables when the entry existed.
list_MA* place_in_window(MA* x, grouping_pass& f) {
  avl_tree& t = f.state.grouping_tree;
  list_MA* qe = queue_push_and_sort_MA(f.state.group_queue_head, f.state.group_queue_tail, x);
  avl_entry* neighbour = avl_find_nearest(t, end_diagonal(*x));
  avl_entry* entry = avl_probe(t, end_diagonal(*x));
  if (entry->head != nullptr) return queue_push_and_sort_MA(entry->head, entry->tail, x);
  return new_data(entry, neighbour, qe);
}

struct table_snapshot {
  int64_t count;
  list_MA* element[kTableMASize];
};

table_snapshot snapshot(const table_MA* table) {
  table_snapshot s{table->count, {}};
  std::copy(table->element, table->element + kTableMASize, s.element);
  return s;
}

// Joins x (tree element e, already out of the window) with its successor y (element fy, still
// in the window) at the junction: x takes y's end, the link score and y's candidate links.
// False, with nothing changed, when y's element is not in the tree.
bool merge(list_MA* e, list_MA* fy, const junction& j, grouping_pass& f) {
  avl_tree& t = f.state.grouping_tree;
  MA* x = e->ma;
  MA* y = fy->ma;
  list_MA* f2 = tree_q_delete(t, y);
  if (f2 == nullptr) return false;
  ++f.counts.nb_align_linked;
  if (list_MA* yq = queue_extract_MA(f.state.group_queue_head, f.state.group_queue_tail, y)) {
    if (yq->customer != nullptr) warning("window_deleter : list_MA_pac->customer is not empty");
    if (yq->producer != nullptr) warning("window_deleter : list_MA_pac->customer is not empty");
    free_list_MA(yq);
  }
  connect_chains(j, *y, f.tuples);
  x->score = link_score(*x, *y);
  x->q_end = y->q_end;
  x->s_end = y->s_end;

  for (int64_t i = 1; i < e->customer->count; ++i) {
    table_MA_delete(e->customer->element[i]->producer, e);
  }
  for (int64_t i = 1; i < f2->producer->count; ++i) {
    table_MA_delete(f2->producer->element[i]->customer, f2);
  }
  delete e->customer;
  delete f2->producer;
  e->customer = f2->producer = nullptr;

  list_MA* g = place_in_window(x, f);
  delete g->customer;
  delete g->producer;
  g->customer = f2->customer;  // y's successors
  g->producer = e->producer;   // x's predecessors
  f2->customer = e->producer = nullptr;

  const table_snapshot customers = snapshot(g->customer);
  for (int64_t i = 0; i < customers.count; ++i) {
    list_MA* h = customers.element[i];
    table_MA_delete(h->producer, f2);
    table_MA_insert(h->producer, g, x->score, h);
  }
  const table_snapshot producers = snapshot(g->producer);
  for (int64_t i = 0; i < producers.count; ++i) {
    list_MA* p = producers.element[i];
    table_MA_delete(p->customer, e);
    table_MA_insert(p->customer, g, x->score, p);
  }
  linking_search(g, f);
  free_list_MA(e);
  free_list_MA(f2);
  return true;
}

// Tries e's successor candidates best first. True after a merge (e is then freed).
bool join_best_successor(list_MA* e, grouping_pass& f) {
  while (e->customer->count > 0) {
    list_MA* fy = e->customer->element[0];
    if (fy->producer->element[0] != e) {
      // x is not the best predecessor of its best successor: it gives up all its links.
      for (int64_t i = 0; i < e->customer->count; ++i) {
        table_MA_delete(e->customer->element[i]->producer, e);
      }
      return false;
    }
    junction j;
    if (find_junction(*e->ma, *fy->ma, j) && merge(e, fy, j, f)) return true;
    table_MA_delete(e->customer, fy);
    table_MA_delete(fy->producer, e);
  }
  return false;
}

// Takes every alignment with s_end < limit out of the window, joining it to its successor
// where both agree and their chains connect.
void window_deleter(int64_t limit, grouping_pass& f) {
  avl_tree& t = f.state.grouping_tree;
  while (f.state.group_queue_head != nullptr && f.state.group_queue_head->ma->s_end < limit) {
    MA* x = f.state.group_queue_head->ma;
    list_MA* e = tree_q_delete(t, x);
    free_list_MA(pop_head(f.state.group_queue_head, f.state.group_queue_tail));
    if (e == nullptr) {
      warning("window_deleter : missing list_MA_left in T ");
      continue;
    }
    if (join_best_successor(e, f)) continue;  // x is back in the window, maybe first again
    free_list_MA(e);
  }
}

// Empties the tree and the window queue without joining anything.
void clear_tree(grouping_pass& f) {
  avl_tree& t = f.state.grouping_tree;
  while (t.root != nullptr) {
    MA* x = t.root->entry.head->ma;
    if (list_MA* qe = queue_extract_MA(f.state.group_queue_head, f.state.group_queue_tail, x)) {
      free_list_MA(qe);
    } else {
      warning("clear_tree() : missing prod_and_cust in Q ");
    }
    if (list_MA* e = tree_q_delete(t, x)) {
      free_list_MA(e);
    } else {
      warning("clear_tree() : missing prod_and_cust in T ");
    }
  }
  while (list_MA* qe = pop_head(f.state.group_queue_head, f.state.group_queue_tail))
    free_list_MA(qe);
}

// Frees the alignments of the run that were joined to an earlier one (their chains are
// empty) and relinks the list around them.
void sweep_joined(alignment_run& run, MA* after, grouping_pass& f) {
  const bool first_joined = run.first->tuples == nullptr;
  MA* prev = run.before;
  MA* first_left = nullptr;
  for (MA* a = run.first; a != after;) {
    MA* next = a->next;
    if (a->tuples == nullptr) {
      if (prev != nullptr) {
        prev->next = next;
      } else {
        f.alignments.head = next;
      }
      if (f.alignments.tail == a) f.alignments.tail = prev;
      free_MA(a, f.tuples);
    } else {
      if (first_left == nullptr) first_left = a;
      prev = a;
    }
    a = next;
  }
  if (first_joined) warning("main_regroup() : prev_MA undefined");
  run.first = first_left;
  run.last = prev;
}

int32_t saturate_to_int32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kInt32Max));
}

// One pass over one run with the feature's current window; returns the first alignment after
// the run, or null.
MA* main_regroup(alignment_run& run, grouping_pass& f, int64_t second_set_size) {
  clear_tree(f);
  // Kept in 64 bits: positions and the set size can pass 2^31 even though the window cannot.
  int64_t limit = 0;
  f.state.window_position = 0;
  MA* after = run.first;
  while (after != nullptr && after->chunk == run.first->chunk) after = after->next;

  for (MA* a = run.first; a != after; a = a->next) {
    list_MA* g = place_in_window(a, f);
    if (g->customer == nullptr) {
      g->customer = new_table_MA("l->customer");
      g->producer = new_table_MA("l->producer");
    }
    linking_search(g, f);
    if (a->s_start - f.state.window_size > limit) {
      limit = a->s_start - f.state.window_size;
      f.state.window_position = saturate_to_int32(limit);
      window_deleter(limit, f);
    }
    ++f.counts.nb_align_postprocessed;
  }
  // Alignments ending exactly at the end of the set stay, and are dropped by clear_tree.
  f.state.window_position = saturate_to_int32(second_set_size);
  window_deleter(second_set_size, f);
  clear_tree(f);
  sweep_joined(run, after, f);
  return after;
}

// Grows the window; false (the passes end) when the next size would not fit in 32 bits,
// which is above every -W maximum anyway.
bool grow_window(int32_t& w) {
  const double grown = std::trunc(static_cast<double>(w) * params().gv_window_coef) + 1.0;
  if (!(grown <= static_cast<double>(kInt32Max))) return false;
  w = static_cast<int32_t>(grown);
  return true;
}

void group_runs(grouping_pass& f, int64_t second_set_size) {
  if (params().gv_window_min < 0 || params().gv_window_min > kInt32Max ||
      params().gv_window_min > params().gv_window_max)
    return;
  alignment_run run{nullptr, f.alignments.head, nullptr};
  while (run.first != nullptr) {
    MA* after = nullptr;
    int32_t w = static_cast<int32_t>(params().gv_window_min);
    do {
      f.state.window_size = w;
      after = main_regroup(run, f, second_set_size);
    } while (grow_window(w) && w <= params().gv_window_max);
    run = {run.last, after, nullptr};
  }
}

}  // namespace

grouping_state& grouping_state_of(feature& f) {
  // The state belongs to the feature record, so a failure reports the feature allocation.
  if (f.grouping == nullptr) f.grouping = checked_new<grouping_state>("feature");
  return *f.grouping;
}

void group_alignments(grouping_state& state, ma_list& alignments, tuple_pool& tuples,
                      work_counts& counts, int64_t second_set_size) {
  grouping_pass pass{state, alignments, tuples, counts};
  if (params().gv_window_coef > 1.0) group_runs(pass, second_set_size);
  if (alignments.tail != nullptr) alignments.tail->next = nullptr;
}

void group_alignments(feature& f, int64_t second_set_size) {
  group_alignments(grouping_state_of(f), f.hits.alignments, f.hits.tuples, f, second_set_size);
}

}  // namespace velk
