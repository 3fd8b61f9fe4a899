#include "hits/hit_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parameters.h"
#include "hits/feature.h"
#include "hits/output_limit.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

// Everything one tuple list is processed with. Tuples still carry the feature's diagonal
// offset, which q_start and q_end take away.
struct context {
  tuple_list* list;
  const scan_sequences& seq;
  feature& f;
  sequence_pair pair;
  int64_t offset;
  int64_t* buffer;  // the feature's buffer01
};

int64_t q_end(const context& c, const tuple& t) { return first_end(t, c.offset); }
int64_t q_start(const context& c, const tuple& t) { return first_start(t, c.offset); }

// Rows by the second-sequence base here (the other way round from every other score).
int64_t tuple_score(const context& c, const tuple& t) {
  const uint8_t* q = c.seq.query + q_start(c, t);
  const uint8_t* s = c.seq.second + second_start(t);
  int64_t sum = 0;
  for (int64_t i = 0; i < t.size; ++i) sum += score_table[s[i]][q[i]];
  return sum;
}

// True when b starts at most rho bases after the end of a, on both sequences.
bool starts_near(const context& c, const tuple& a, const tuple& b) {
  return q_start(c, b) - q_end(c, a) <= gv_rho && second_start(b) - second_end(a) <= gv_rho;
}

// Score of the link from a to a following tuple b, with drop threshold t. An overlap (or
// tuples out of order) on either sequence is priced without aligning, so the link alignment
// only ever sees non-negative lengths.
int64_t link_score(const context& c, const tuple& a, const tuple& b, int64_t t) {
  const int64_t dq = q_start(c, b) - q_end(c, a);
  const int64_t ds = second_start(b) - second_end(a);
  if (dq < 0 || ds < 0) {
    return std::min(dq, ds) * max_abs_score + gv_gap_open + std::abs(dq - ds) * gv_gap_extend;
  }
  return link_alignment(c.pair, q_end(c, a), dq, second_end(a), ds, t, c.buffer,
                        &c.f.vector_tables);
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
    diagonal_walk(dir, c.pair, p1, n1, p2, n2, gv_xdrop, st, &c.f.vector_tables);
  } else {
    banded_extension(dir, c.pair, p1, n1, p2, n2, gv_xdrop, c.buffer, st, &c.f.vector_tables);
  }
  return st;
}

// Both sides by the banded extension, side by side.
void extend_both(const context& c, const run_ends& r, const room& m, extension_state& left,
                 extension_state& right) {
  left = {0, r.q_start, r.s_start};
  right = {0, r.q_end, r.s_end};
  banded_extensions(c.pair, {r.q_start, m.left1, r.s_start, m.left2},
                    {r.q_end, m.right1, r.s_end, m.right2}, gv_xdrop, c.buffer, left, right,
                    &c.f.vector_tables);
}

// The low-complexity filter on both sequences of the region from the left starts to the
// right ends; the span reaches one base past the region.
bool complex_enough(const context& c, const extension_state& left, const extension_state& right) {
  return Entropy(c.seq.query, c.seq.query_length, left.pos1, right.pos1 - left.pos1 + 1) >
             gv_entropy_min &&
         Entropy(c.seq.second, c.seq.second_length, left.pos2, right.pos2 - left.pos2 + 1) >
             gv_entropy_min;
}

// Extends the run first..last (prev: the tuple before first, or null; score: the run's
// score) on both sides and turns it into an MA, or frees its tuples. Either way the run
// leaves the list.
void extend_run(const context& c, tuple* prev, tuple* first, tuple* last, int64_t score) {
  const int64_t w = gv_rho_delta_1;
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
  record_candidate_score(c.f, estimate);
  if (estimate <= c.f.score_threshold || !complex_enough(c, left, right)) {
    remove_chain(c.list, prev, first, last, c.f.tuples);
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
           score + left.gain + right.gain, c.f);
}

// The walk along one chain. F is the first tuple of the current run, C its last tuple with
// the run's score a; P is the tuple before C in the run (or null) with the score b of the
// run up to P. Every tuple before F has already left the list, so F is the list's head.
struct chain_walk {
  const context& c;
  tuple* F;
  tuple* C;
  int64_t a;
  tuple* P = nullptr;
  int64_t b = 0;

  int64_t threshold() const { return c.f.score_threshold; }

  // The candidate N, its score s and its link from C.
  struct next_tuple {
    tuple* N;
    int64_t s;
    int64_t link;
  };

  // Before joining N: the first tuple K after N, within rho of C, that is stronger than N
  // and better linked to C directly than through N; null when there is none.
  tuple* stronger_successor(const next_tuple& n) const {
    for (tuple* K = n.N->next; K != nullptr && starts_near(c, *C, *K); K = K->next) {
      const int64_t sk = tuple_score(c, *K);
      const int64_t ck = link_score(c, *C, *K, sk + gv_xdrop);
      if (sk > n.s && ck + sk > 0 && ck > n.link + n.s + link_score(c, *n.N, *K, sk + gv_xdrop)) {
        return K;
      }
    }
    return nullptr;
  }

  void join(const next_tuple& n, int64_t total) {
    if (tuple* K = stronger_successor(n)) {
      resolve_overlaps(c, *C, *K);
      tuple* before_k = n.N;
      while (before_k->next != K) before_k = before_k->next;
      remove_chain(c.list, C, n.N, before_k, c.f.tuples);
      return;  // K is the next N
    }
    resolve_overlaps(c, *C, *n.N);
    P = C;
    b = a;
    C = n.N;
    a = total;
  }

  // N replaces C when P links to N at least as well as the run through C.
  bool try_replace(const next_tuple& n) {
    if (P == nullptr || !starts_near(c, *P, *n.N)) return false;
    const int64_t t = b + n.s + link_score(c, *P, *n.N, n.s + gv_xdrop);
    if (t < std::max(a, n.s)) return false;
    resolve_overlaps(c, *P, *n.N);
    P->next = n.N;
    c.f.tuples.release(C);
    C = n.N;
    a = t;
    return true;
  }

  // N is skipped when C links to N's successor at least as well.
  bool try_skip(const next_tuple& n) {
    tuple* Z = n.N->next;
    if (Z == nullptr || !starts_near(c, *C, *Z)) return false;
    const int64_t sz = tuple_score(c, *Z);
    const int64_t t = a + sz + link_score(c, *C, *Z, sz + gv_xdrop);
    if (t < std::max(sz, a)) return false;
    resolve_overlaps(c, *C, *Z);
    C->next = Z;
    c.f.tuples.release(n.N);
    P = C;
    b = a;
    C = Z;
    a = t;
    return true;
  }

  // N, at least as strong as the whole run, ends the run F..C and starts the next one. The
  // run is checked against the threshold before it is extended.
  void close_run(const next_tuple& n) {
    if (a <= threshold()) {
      remove_chain(c.list, nullptr, F, C, c.f.tuples);
    } else {
      extend_run(c, nullptr, F, C, a);
    }
    F = C = n.N;
    a = n.s;
    P = nullptr;
    b = 0;
  }

  // N, weaker than the run, leaves the chain on its own; the run F..C goes on.
  void take_out(const next_tuple& n) {
    if (n.s <= threshold()) {
      C->next = n.N->next;
      c.f.tuples.release(n.N);
    } else {
      extend_run(c, C, n.N, n.N, n.s);
    }
  }

  void step() {
    tuple* N = C->next;
    const int64_t s = tuple_score(c, *N);
    const next_tuple n{N, s, link_score(c, *C, *N, s + gv_xdrop)};
    const int64_t total = a + n.link + s;
    if (total > std::max(a, s)) {
      join(n, total);
    } else if (!try_replace(n) && !try_skip(n)) {
      if (s >= a) {
        close_run(n);
      } else {
        take_out(n);
      }
    }
  }
};

}  // namespace

void process_tuple_list(tuple_list* list, const scan_sequences& seq, feature& f) {
  if (list->tuples == nullptr) return;
  const context c{list,
                  seq,
                  f,
                  sequence_pair{seq.query, seq.second, seq.self, seq.second_length},
                  f.diagonal_offset,
                  f.buffer01.get()};
  chain_walk w{c, list->tuples, list->tuples, tuple_score(c, *list->tuples)};
  while (w.C->next != nullptr) w.step();
  extend_run(c, nullptr, w.F, w.C, w.a);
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
