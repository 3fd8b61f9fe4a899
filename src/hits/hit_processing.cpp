#include "hits/hit_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parameters.h"
#include "hits/hit_state.h"
#include "hits/output_limit.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

// Everything one tuple list is processed with. Tuples still carry the scan's diagonal
// offset, which q_start and q_end take away.
struct context {
  tuple_list* list;
  const scan_sequences& seq;
  hit_state& h;
  sequence_pair pair;
  int64_t offset;
  int64_t* buffer;  // the hit state's buffer01
};

int64_t q_end(const context& c, const tuple& t) { return first_end(t, c.offset); }
int64_t q_start(const context& c, const tuple& t) { return first_start(t, c.offset); }

// Rows by the second-sequence base here (the other way round from every other score).
int64_t tuple_score(const context& c, const tuple& t) {
  const uint8_t* q = c.seq.query + q_start(c, t);
  const uint8_t* s = c.seq.second + second_start(t);
  int64_t sum = 0;
  for (int64_t i = 0; i < t.size; ++i) sum += params().score_table[s[i]][q[i]];
  return sum;
}

// True when b starts at most rho bases after the end of a, on both sequences.
bool starts_near(const context& c, const tuple& a, const tuple& b) {
  return q_start(c, b) - q_end(c, a) <= params().gv_rho &&
         second_start(b) - second_end(a) <= params().gv_rho;
}

// Score of the link from a to a following tuple b, with drop threshold t. An overlap (or
// tuples out of order) on either sequence is priced without aligning, so the link alignment
// only ever sees non-negative lengths.
int64_t link_score(const context& c, const tuple& a, const tuple& b, int64_t t) {
  const int64_t dq = q_start(c, b) - q_end(c, a);
  const int64_t ds = second_start(b) - second_end(a);
  if (dq < 0 || ds < 0) {
    return std::min(dq, ds) * params().max_abs_score + params().gv_gap_open +
           std::abs(dq - ds) * params().gv_gap_extend;
  }
  return link_alignment(c.pair, q_end(c, a), dq, second_end(a), ds, t, c.buffer,
                        &c.h.vector_tables);
}

// Takes the overlap of a and b (b kept right after a) away from both tuples. Tuples out of
// order are reported and left as they are.
void resolve_overlaps(const context& c, tuple& a, tuple& b) {
  if (q_end(c, b) < q_start(c, a) || second_end(b) < second_start(a)) {
    warning("negative tuple size in RESOLVE_OVERLAPS");
    display_tuple(a);
    display_tuple(b);
    std::fflush(nullptr);
    return;
  }
  const int64_t vq = q_end(c, a) - q_start(c, b);
  const int64_t vs = second_end(a) - second_start(b);
  if (vq <= 0 && vs <= 0) return;
  const int64_t v = std::max(vq, vs);
  b.size = std::max<int64_t>(b.size - v, 0);
  const int64_t a_start = second_start(a);
  a.end -= v;
  a.size -= v;
  if (a.size < 0) {
    a.end = a_start;
    a.size = 0;
  }
}

// Free room beside a run: at most W bases, and never past either end of a sequence.
struct room {
  int64_t left1, left2, right1, right2;
};

struct run_ends {
  int64_t q_start, s_start, q_end, s_end;
};

// The walk only estimates; `walk` false asks for the full banded extension.
extension_state extend(const context& c, side dir, const run_ends& r, const room& m, bool walk) {
  const bool right = dir == side::right;
  const int64_t p1 = right ? r.q_end : r.q_start;
  const int64_t p2 = right ? r.s_end : r.s_start;
  const int64_t n1 = right ? m.right1 : m.left1;
  const int64_t n2 = right ? m.right2 : m.left2;
  extension_state st{0, p1, p2};
  if (walk) {
    diagonal_walk(dir, c.pair, p1, n1, p2, n2, params().gv_xdrop, st, &c.h.vector_tables);
  } else {
    banded_extension(dir, c.pair, p1, n1, p2, n2, params().gv_xdrop, c.buffer, st,
                     &c.h.vector_tables);
  }
  return st;
}

// Both sides by the banded extension, side by side.
void extend_both(const context& c, const run_ends& r, const room& m, extension_state& left,
                 extension_state& right) {
  left = {0, r.q_start, r.s_start};
  right = {0, r.q_end, r.s_end};
  banded_extensions(c.pair, {r.q_start, m.left1, r.s_start, m.left2},
                    {r.q_end, m.right1, r.s_end, m.right2}, params().gv_xdrop, c.buffer, left,
                    right, &c.h.vector_tables);
}

// The low-complexity filter on both sequences of the region from the left starts to the
// right ends; the span reaches one base past the region.
bool complex_enough(const context& c, const extension_state& left, const extension_state& right) {
  return Entropy(c.seq.query, c.seq.query_length, left.pos1, right.pos1 - left.pos1 + 1) >
             params().gv_entropy_min &&
         Entropy(c.seq.second, c.seq.second_length, left.pos2, right.pos2 - left.pos2 + 1) >
             params().gv_entropy_min;
}

// Extends the run first..last (prev: the tuple before first, or null; score: the run's
// score) on both sides and turns it into an MA, or frees its tuples. Either way the run
// leaves the list.
void extend_run(const context& c, tuple* prev, tuple* first, tuple* last, int64_t score) {
  const int64_t w = params().gv_rho_delta_1;
  const run_ends r{q_start(c, *first), second_start(*first), q_end(c, *last), second_end(*last)};
  const room m{std::min(r.q_start, w), std::min(r.s_start, w),
               std::min(std::max<int64_t>(c.seq.query_length - r.q_end, 0), w),
               std::min(std::max<int64_t>(c.seq.second_length - r.s_end, 0), w)};
  // The diagonal walks only estimate; a side with room for a full extension is walked first
  // and done properly only if the run survives.
  const bool walk_left = m.left1 == w && m.left2 == w;
  const bool walk_right = m.right1 == w && m.right2 == w;
  extension_state left{}, right{};
  if (walk_left || walk_right) {
    left = extend(c, side::left, r, m, walk_left);
    right = extend(c, side::right, r, m, walk_right);
  } else {
    extend_both(c, r, m, left, right);
  }

  const int64_t estimate = score + left.gain + right.gain;
  record_candidate_score(c.h, estimate);
  if (estimate <= c.h.score_threshold || !complex_enough(c, left, right)) {
    remove_chain(c.list, prev, first, last, c.h.tuples);
    return;
  }
  if (walk_left && walk_right) {
    extend_both(c, r, m, left, right);
  } else if (walk_left) {
    left = extend(c, side::left, r, m, false);
  } else if (walk_right) {
    right = extend(c, side::right, r, m, false);
  }
  CreateMA(left.pos1, left.pos2, right.pos1, right.pos2, c.list, prev, first, last,
           score + left.gain + right.gain, c.h);
}

// The walk along one chain. `first` is the first tuple of the current run, `last` its last
// tuple, with the run's score `score`; `before_last` is the tuple before `last` in the run
// (or null), with the score `score_before_last` of the run up to it. Every tuple before
// `first` has already left the list, so `first` is the list's head.
struct chain_walk {
  const context& c;
  tuple* first;
  tuple* last;
  int64_t score;
  tuple* before_last = nullptr;
  int64_t score_before_last = 0;

  int64_t threshold() const { return c.h.score_threshold; }

  // The tuple after `last`, its own score and the score of its link from `last`.
  struct next_tuple {
    tuple* t;
    int64_t score;
    int64_t link;
  };

  // Before joining `next`: the first tuple after it, within rho of `last`, that is stronger
  // than `next` and better linked to `last` directly than through `next`; null when there
  // is none.
  tuple* stronger_successor(const next_tuple& next) const {
    for (tuple* later = next.t->next; later != nullptr && starts_near(c, *last, *later);
         later = later->next) {
      const int64_t later_score = tuple_score(c, *later);
      const int64_t direct = link_score(c, *last, *later, later_score + params().gv_xdrop);
      if (later_score > next.score && direct + later_score > 0 &&
          direct > next.link + next.score +
                       link_score(c, *next.t, *later, later_score + params().gv_xdrop)) {
        return later;
      }
    }
    return nullptr;
  }

  void join(const next_tuple& next, int64_t total) {
    if (tuple* stronger = stronger_successor(next)) {
      resolve_overlaps(c, *last, *stronger);
      tuple* before_stronger = next.t;
      while (before_stronger->next != stronger) before_stronger = before_stronger->next;
      remove_chain(c.list, last, next.t, before_stronger, c.h.tuples);
      return;  // the stronger tuple is the next one
    }
    resolve_overlaps(c, *last, *next.t);
    before_last = last;
    score_before_last = score;
    last = next.t;
    score = total;
  }

  // `next` replaces `last` when the tuple before `last` links to it at least as well as
  // the run through `last`.
  bool try_replace(const next_tuple& next) {
    if (before_last == nullptr || !starts_near(c, *before_last, *next.t)) return false;
    const int64_t total = score_before_last + next.score +
                          link_score(c, *before_last, *next.t, next.score + params().gv_xdrop);
    if (total < std::max(score, next.score)) return false;
    resolve_overlaps(c, *before_last, *next.t);
    before_last->next = next.t;
    c.h.tuples.release(last);
    last = next.t;
    score = total;
    return true;
  }

  // `next` is skipped when `last` links to the tuple after it at least as well.
  bool try_skip(const next_tuple& next) {
    tuple* after = next.t->next;
    if (after == nullptr || !starts_near(c, *last, *after)) return false;
    const int64_t after_score = tuple_score(c, *after);
    const int64_t total =
        score + after_score + link_score(c, *last, *after, after_score + params().gv_xdrop);
    if (total < std::max(after_score, score)) return false;
    resolve_overlaps(c, *last, *after);
    last->next = after;
    c.h.tuples.release(next.t);
    before_last = last;
    score_before_last = score;
    last = after;
    score = total;
    return true;
  }

  // `next`, at least as strong as the whole run, ends the run first..last and starts the
  // next one. The run is checked against the threshold before it is extended.
  void close_run(const next_tuple& next) {
    if (score <= threshold()) {
      remove_chain(c.list, nullptr, first, last, c.h.tuples);
    } else {
      extend_run(c, nullptr, first, last, score);
    }
    first = last = next.t;
    score = next.score;
    before_last = nullptr;
    score_before_last = 0;
  }

  // `next`, weaker than the run, leaves the chain on its own; the run first..last goes on.
  void take_out(const next_tuple& next) {
    if (next.score <= threshold()) {
      last->next = next.t->next;
      c.h.tuples.release(next.t);
    } else {
      extend_run(c, last, next.t, next.t, next.score);
    }
  }

  void step() {
    tuple* t = last->next;
    const int64_t t_score = tuple_score(c, *t);
    const next_tuple next{t, t_score, link_score(c, *last, *t, t_score + params().gv_xdrop)};
    const int64_t total = score + next.link + t_score;
    if (total > std::max(score, t_score)) {
      join(next, total);
    } else if (!try_replace(next) && !try_skip(next)) {
      if (t_score >= score) {
        close_run(next);
      } else {
        take_out(next);
      }
    }
  }
};

}  // namespace

void process_tuple_list(tuple_list* list, const scan_sequences& seq, hit_state& h) {
  if (list->tuples == nullptr) return;
  const context c{list,
                  seq,
                  h,
                  sequence_pair{seq.query, seq.second, seq.self, seq.second_length},
                  h.diagonal_offset,
                  h.buffer01.get()};
  chain_walk walk{c, list->tuples, list->tuples, tuple_score(c, *list->tuples)};
  while (walk.last->next != nullptr) walk.step();
  extend_run(c, nullptr, walk.first, walk.last, walk.score);
}

double Entropy(const uint8_t* seq, int64_t seq_length, int64_t start, int64_t length) {
  // Only trinucleotides that lie wholly inside the sequence are counted: at the end of a
  // sequence the span reaches one base past it.
  const int64_t first = std::max<int64_t>(start, 0);
  const int64_t last = std::min(start + length - 3, seq_length - 3);
  if (last < first) return 0.0;
  int64_t freq[64] = {};
  for (int64_t i = first; i <= last; ++i) {
    ++freq[triplet_code(code_base[seq[i]], code_base[seq[i + 1]], code_base[seq[i + 2]])];
  }
  const double n = static_cast<double>(last - first + 1);
  double h = 0.0;
  for (int64_t count : freq) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / n;
    h -= p * std::log(p) / kLn2;  // each term in bits, as the sum is defined
  }
  return h;
}

}  // namespace velk
