// The judge of the scan's seed hits: given the hits of one query chunk in scan order, it
// applies the hit criterion against the diagonal tables and their links (the neighbour
// search of -c 2, the ungapped test of -c 1) and chains the hits that count into tuples, in
// tuple lists appended to the scan's queue. Where the hits come from is
// hits/hit_sources.h; the stage that puts the two together is hits/hit_detection.h.
//
// A hit is (p, e, q, span): the window of `span` bases starting at p of the second chunk,
// ending at e = p + span, whose key the query holds at q (the query window's end, so that
// the diagonal is e - q). Hits must come in scan order: by p, then by pattern, then by q.
//
// Thread rule: owned by the scanning thread. Its tables (scan_tables) and the lists it
// appends belong to that thread until the scan hands a list over (unlink_batch first).
// It reads and writes nothing of the feature but what judged_output names.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/large_table.h"
#include "base/parameters.h"
#include "hits/diagonal_links.h"
#include "hits/records.h"
#include "hits/scan_tables.h"
#include "hits/work_counts.h"
#include "seed/pattern.h"

namespace velk {

// Shift k of the neighbour search: 0, -1, +1, ..., -delta, +delta.
extern int64_t* gv_delta_shift;

// Builds gv_delta_shift for the current delta: a call with an unchanged delta does nothing,
// one after a change of delta rebuilds the table. Called by the main thread before any scan;
// the scans only read the table.
void initialise_deltashift();

enum class scan_kind { multi_chunk, reverse_self, forward_self };

// Where the judge puts the hits that count: tuples from `tuples`, each new tuple list after
// `queue_tail` (which it moves on), and the hit counts of the run report in `counts`.
struct judged_output {
  tuple_pool& tuples;
  tuple_list*& queue_tail;
  work_counts& counts;
};

// Pos is the entry type of the diagonal table: 32 bits while every end it may hold stays
// below 2^30, 64 bits otherwise. An entry is 2 * end + link, where end is the second-sequence
// end of the last hit recorded on the diagonal and link is 1 when the diagonal has a link in
// links_; kNothing (end -1, no link) when nothing is recorded.
template <typename Pos>
class hit_judge {
 public:
  // A scan of `kind` of the query (length bases) against second chunks of at most
  // longest_second bases, with the scan's tables: sizes the tables (setup allocates them).
  hit_judge(scan_kind kind, const uint8_t* query, int64_t query_length, int64_t longest_second,
            scan_tables& tables, judged_output out);

  // Added to every diagonal of the tuples it makes, so that none is negative.
  int64_t diagonal_offset() const { return diagonal_offset_; }

  // Readies the tables for the first chunk: a table left clean by the scan before is kept.
  void setup();
  // Before each chunk after the first: clears what the previous chunk wrote.
  void reset();
  // At the end of the scan: leaves a small table clean for the next query chunk, gives back
  // a large one, and drops every link.
  void finish();

  // The chunk whose hits come next, and the score a -c 1 extension must pass.
  void start_chunk(const uint8_t* second, int64_t length) {
    second_ = second;
    L2_ = length;
  }
  void set_threshold(int64_t threshold) { scan_threshold_ = threshold; }

  // Fetches the diagonal slots of a hit that will be judged soon: the hits lie on diagonals
  // at random, and their slots would each miss the cache.
  [[gnu::always_inline]] void prefetch(int64_t e, int64_t q) const {
    const int64_t d0 = e - q + diagonal_offset_;
    // The groups settle most hits; the hit's own slot is written either way.
    __builtin_prefetch(&groups_[slot_of(d0 - delta_) >> kGroupShift]);
    __builtin_prefetch(&last_[slot_of(d0)]);
  }

  // Judges one seed hit, in scan order. Nearly every hit has nothing recent near it and is
  // settled here in a few instructions inside the scan loop; the neighbour search and the
  // single-hit test are calls.
  [[gnu::always_inline]] void judge(int64_t p, int64_t e, int64_t q, int64_t span) {
    ++counts_.nb_single_hits;
    const int64_t d0 = e - q + diagonal_offset_;
    if (nothing_recent_near(d0, std::max<int64_t>(e - rho_, 0))) [[likely]] {
      no_neighbour(p, e, q, d0);
      return;
    }
    search_neighbour(p, e, q, span, d0);
  }

  // The scan never follows a link into a list it hands over: every tuple of a detached list
  // loses the link that still points to it. Returns the batch's tuples.
  int64_t unlink_batch(const tuple_list* batch);

 private:
  static constexpr Pos kNothing = -2;
  static constexpr int kGroupShift = 4;
  static constexpr int64_t kDiagonalsListed = 65535;
  // A table of at most this many slots is cleared whole instead of slot by slot from the
  // list of what the chunk wrote: a short record's table is a few kilobytes, and listing
  // each of its thousands of hits would cost more than clearing it.
  static constexpr int64_t kClearedWhole = 4096;

  bool undo_listed_diagonals();
  void clear_groups();
  void raise_group(uint64_t slot) {
    Pos& group = groups_[slot >> kGroupShift];
    if (group < last_[slot]) group = last_[slot];
  }
  int64_t end_at(uint64_t slot) const { return static_cast<int64_t>(last_[slot]) >> 1; }
  bool has_link(uint64_t slot) const { return (last_[slot] & 1) != 0; }
  uint64_t slot_of(int64_t d) const;
  tuple* link_of(uint64_t slot) const { return has_link(slot) ? links_.get(slot) : nullptr; }
  void set_link(uint64_t slot, tuple* t);
  [[gnu::always_inline]] void clear_link(uint64_t slot);
  void list_diagonal(int64_t d0);
  [[gnu::always_inline]] void record(int64_t d0, int64_t e);
  void append_list(tuple* t);
  int64_t clamp_diagonal(int64_t d, int64_t p, int64_t e) const;
  // Inlined into every scan: with three kinds of query index the compiler stops doing so
  // by itself.
  [[gnu::always_inline]] bool nothing_recent_near(int64_t d0, int64_t since) const;
  [[gnu::noinline]] void search_neighbour(int64_t p, int64_t e, int64_t q, int64_t span,
                                          int64_t d0);
  void join_neighbour(int64_t dk, int64_t neighbour_end, int64_t d0, int64_t e, int64_t span);
  [[gnu::always_inline]] void no_neighbour(int64_t p, int64_t e, int64_t q, int64_t d0) {
    if (single_hits_ && alone_counts(p, e, q, d0)) return;
    clear_link(slot_of(d0));
    record(d0, e);
  }
  [[gnu::noinline]] bool alone_counts(int64_t p, int64_t e, int64_t q, int64_t d0);
  void single_hit(int64_t e, int64_t q, int64_t d0);

  const scan_kind kind_;
  const uint8_t* const query_;
  const int64_t query_length_;  // L, the indexed query chunk
  tuple_pool& tuples_;
  tuple_list*& queue_tail_;
  work_counts& counts_;
  int64_t diagonal_offset_ = 0;  // O, added to every diagonal so that it is never negative
  // The diagonal table is indexed by diagonal & diagonal_mask_ (a mask 2^k - 1), or by the
  // diagonal modulo diagonal_count_ when folded, and does not keep the diagonal itself, so
  // two diagonals share a slot when they differ by a multiple of the slot count M. With
  // O = L an entry never ends beyond its own diagonal, and the diagonals a hit at the window
  // p .. e looks up or writes lie in [e, e + L]; hits come in order of p, so an entry was
  // written at a window end of at most e + S - s (S the longest span, s the hit's). So with
  // M > L + S + rho + delta no diagonal newer than the hit's shares a slot with them, and an
  // entry that an older one left ends at most e + L - M < p - rho: the recency tests (end
  // >= e - rho, and p - rho for -c 1) reject it and its link is never followed. A short
  // record's table then stays in the first-level cache. (With O = 0 every diagonal lies in
  // [0, p] and none alias.) Links into handed-over lists are cut when they are handed over
  // (unlink_batch), whatever M is.
  int64_t diagonal_mask_ = 0;
  int64_t diagonal_count_ = 0;  // M, the slots of the table
  // The parameters of every hit, read once: the scan's stores could otherwise be to them.
  int64_t delta_ = params().gv_delta;
  int64_t rho_ = params().gv_rho;
  bool single_hits_ = params().gv_hit_criterion == 1;
  bool fold_ = false;           // slots by one fold into [0, M) instead of the mask
  bool cleared_whole_ = false;  // M is at most kClearedWhole: no slot is listed
  const uint8_t* second_ = nullptr;
  int64_t L2_ = 0;
  int64_t scan_threshold_ = 0;  // the feature's threshold as of the last hand-off (-c 1)
  large_vector<Pos>& last_;     // "last_tuple_pos_with_diag", with the link bit
  // Per 2^kGroupShift slots of last_, a bound at or above their entries: most hits have
  // nothing recent near them, and the groups, small enough to stay in the cache, show it.
  std::vector<Pos>& groups_;
  bool& last_clean_;
  diagonal_links& links_;  // "last_tuple_ptr_with_diag"
  std::vector<int64_t>& diag_used_;
  int64_t diag_used_count_ = 0;
  // At or above every end the table holds (-1: none): a short record's hits lie far apart,
  // and most find every end behind the reach of rho without reading the table.
  int64_t latest_end_ = -1;
  // All ones in the lanes of the 2 delta + 1 diagonals around a hit (nothing_recent_near).
  alignas(16) int32_t near_mask_[16] = {};
};

// The narrow scan keeps 32-bit diagonal entries. Ends stored in the diagonal table stay
// within the second-sequence chunk (a -c 1 extension ends inside it too), so they fit while
// 2 * length + 1 does; index positions fit below 2^32 - 1.
inline bool narrow_scan(int64_t query_length, int64_t longest_second_chunk) {
  return longest_second_chunk < (int64_t{1} << 30) && query_length < (int64_t{1} << 32) - 1;
}

namespace judge_detail {

// The largest diagonal table kept from one query chunk to the next (scan_tables).
inline constexpr std::size_t kKeptTableBytes = std::size_t{4} << 20;

// Queries from this length on may get a folded diagonal table (hit_judge::slot_of).
inline constexpr int64_t kFoldFromLength = int64_t{1} << 22;

template <typename Pos>
large_vector<Pos>& diagonal_table(scan_tables& t) {
  if constexpr (sizeof(Pos) == 4) {
    return t.diagonals32;
  } else {
    return t.diagonals64;
  }
}
template <typename Pos>
std::vector<Pos>& diagonal_groups(scan_tables& t) {
  if constexpr (sizeof(Pos) == 4) {
    return t.groups32;
  } else {
    return t.groups64;
  }
}
template <typename Pos>
bool& diagonal_table_clean(scan_tables& t) {
  if constexpr (sizeof(Pos) == 4) {
    return t.diagonals32_clean;
  } else {
    return t.diagonals64_clean;
  }
}

}  // namespace judge_detail

template <typename Pos>
hit_judge<Pos>::hit_judge(scan_kind kind, const uint8_t* query, int64_t query_length,
                          int64_t longest_second, scan_tables& tables, judged_output out)
    : kind_(kind),
      query_(query),
      query_length_(query_length),
      tuples_(out.tuples),
      queue_tail_(out.queue_tail),
      counts_(out.counts),
      last_(judge_detail::diagonal_table<Pos>(tables)),
      groups_(judge_detail::diagonal_groups<Pos>(tables)),
      last_clean_(judge_detail::diagonal_table_clean<Pos>(tables)),
      links_(tables.links),
      diag_used_(tables.diagonals_used) {
  diagonal_offset_ = kind_ == scan_kind::forward_self ? 0 : query_length_;
  const int64_t need = query_length_ + gv_seeds.max_span + params().gv_rho +
                       params().gv_delta;  // see diagonal_mask_
  diagonal_mask_ = 1;
  while (diagonal_mask_ <= need) diagonal_mask_ = diagonal_mask_ * 2 + 1;
  diagonal_count_ = diagonal_mask_ + 1;
  // A long query: the diagonals looked up lie in [-delta, longest second + L + delta], so
  // M slots (rounded up to a cache line) folded by one addition or subtraction do when
  // M > need and 2 M is beyond that range, instead of the next power of two (up to half
  // as much). Against second chunks no longer than the query, M is need + 1.
  const int64_t folded =
      (std::max(need + 1, (longest_second + query_length_ + params().gv_delta) / 2 + 1) + 63) / 64 *
      64;
  fold_ = query_length_ >= judge_detail::kFoldFromLength && folded < diagonal_count_;
  if (fold_) diagonal_count_ = folded;
  cleared_whole_ = diagonal_count_ <= kClearedWhole;
  for (int64_t i = 0; i < 16; ++i) near_mask_[i] = i <= 2 * params().gv_delta ? -1 : 0;
}

template <typename Pos>
void hit_judge<Pos>::setup() {
  const auto table_size = static_cast<std::size_t>(diagonal_count_);
  if (!last_clean_ || last_.size() != table_size) {
    checked_assign(last_, table_size, kNothing, "last_tuple_pos_with_diag");
    clear_groups();
  }
  last_clean_ = false;
  latest_end_ = -1;
  links_.clear();
  if (kind_ == scan_kind::multi_chunk) {
    checked_resize(diag_used_, static_cast<std::size_t>(kDiagonalsListed), "last_chunk_diag_used");
  }
  diag_used_count_ = 0;
}

template <typename Pos>
void hit_judge<Pos>::reset() {
  if (!undo_listed_diagonals()) {
    std::fill(last_.begin(), last_.end(), kNothing);
    clear_groups();
  }
  diag_used_count_ = 0;
  latest_end_ = -1;
  // Every list of the previous chunk has been flushed.
  links_.clear();
}

template <typename Pos>
void hit_judge<Pos>::finish() {
  // Undo the writes of the last chunk when they were all listed, so that the next query
  // chunk of the same length need not clear the whole table.
  last_clean_ = kind_ == scan_kind::multi_chunk && undo_listed_diagonals();
  // A small table stays with the feature for its next chunk; a large one would only add to
  // the memory of the grouping and filtering that follow (unless the other strand takes it
  // next: gv_strands_in_turn).
  if (last_.capacity() * sizeof(Pos) > judge_detail::kKeptTableBytes &&
      !params().gv_strands_in_turn) {
    last_ = {};
    groups_ = {};
  }
  links_.clear();
}

// Clears the slots the chunk wrote: the whole of a small table, or, in a larger one, the
// slots listed when they are all listed (a multi-chunk scan lists them while there are fewer
// than kDiagonalsListed); false when they are not.
template <typename Pos>
bool hit_judge<Pos>::undo_listed_diagonals() {
  if (cleared_whole_) {
    std::fill(last_.begin(), last_.end(), kNothing);
    std::fill(groups_.begin(), groups_.end(), kNothing);
    return true;
  }
  if (diag_used_count_ > kDiagonalsListed - 1) return false;
  for (int64_t i = 0; i < diag_used_count_; ++i) {
    const uint64_t slot = slot_of(diag_used_[i]);
    last_[slot] = kNothing;
    groups_[slot >> kGroupShift] = kNothing;
  }
  return true;
}

// The groups of a table whose every entry is "nothing".
template <typename Pos>
void hit_judge<Pos>::clear_groups() {
  const auto groups = (last_.size() >> kGroupShift) + 1;
  checked_assign(groups_, groups, kNothing, "last_tuple_pos_with_diag");
}

template <typename Pos>
inline uint64_t hit_judge<Pos>::slot_of(int64_t d) const {
  if (!fold_) return static_cast<uint64_t>(d & diagonal_mask_);
  if (d < 0) {
    d += diagonal_count_;
  } else if (d >= diagonal_count_) {
    d -= diagonal_count_;
  }
  return static_cast<uint64_t>(d);
}

template <typename Pos>
inline void hit_judge<Pos>::set_link(uint64_t slot, tuple* t) {
  links_.set(slot, t);
  last_[slot] = static_cast<Pos>(last_[slot] | 1);
  raise_group(slot);
}

// "No store when nothing changes": most hits have no link to clear.
template <typename Pos>
inline void hit_judge<Pos>::clear_link(uint64_t slot) {
  if (!has_link(slot)) return;
  links_.erase(slot);
  last_[slot] = static_cast<Pos>(last_[slot] & ~Pos{1});
}

template <typename Pos>
inline void hit_judge<Pos>::list_diagonal(int64_t d0) {
  if (kind_ == scan_kind::multi_chunk && !cleared_whole_ && diag_used_count_ < kDiagonalsListed) {
    diag_used_[diag_used_count_++] = d0;
  }
}

// Records a hit ending at e on d0, keeping the diagonal's link.
template <typename Pos>
inline void hit_judge<Pos>::record(int64_t d0, int64_t e) {
  const uint64_t slot = slot_of(d0);
  last_[slot] = static_cast<Pos>(2 * e + (last_[slot] & 1));
  latest_end_ = std::max(latest_end_, e);
  raise_group(slot);
  list_diagonal(d0);
}

template <typename Pos>
inline void hit_judge<Pos>::append_list(tuple* t) {
  tuple_list* l = tuples_.allocate_list(t);
  queue_tail_->next = l;
  queue_tail_ = l;
}

// Clamps a shifted diagonal into the range of diagonals possible at position p.
template <typename Pos>
inline int64_t hit_judge<Pos>::clamp_diagonal(int64_t d, int64_t p, int64_t e) const {
  if (kind_ == scan_kind::forward_self) return std::clamp<int64_t>(d, 0, p);
  return std::clamp<int64_t>(d, e, p + query_length_);
}

// True when no diagonal of d0 - delta .. d0 + delta holds an end at or after `since`. The
// neighbour search (clamped shifts included) reads only these diagonals and accepts an end
// only from max(e - rho, 0) on, so most hits, which have no recent hit near them, are
// settled by the group bounds or by one pass over consecutive entries. A range that wraps
// around the table is left to the full search.
template <typename Pos>
inline bool hit_judge<Pos>::nothing_recent_near(int64_t d0, int64_t since) const {
  if (latest_end_ < since) return true;
  const uint64_t from = slot_of(d0 - delta_);
  const uint64_t count = static_cast<uint64_t>(2 * delta_ + 1);
  if (from + count > last_.size()) return false;
  // The groups first: a group's bound below 2 since settles all of its entries. Both end
  // groups are read whether or not they are the same one: with delta up to 7 there is no
  // group between them, and the loop that would stop after one group or two is a branch
  // the processor cannot foresee.
  const uint64_t first_group = from >> kGroupShift;
  const uint64_t last_group = (from + count - 1) >> kGroupShift;
  Pos bound = std::max(groups_[first_group], groups_[last_group]);
  for (uint64_t g = first_group + 1; g < last_group; ++g) bound = std::max(bound, groups_[g]);
  if (static_cast<int64_t>(bound) < 2 * since) return true;
#if defined(__SSE2__)
  if constexpr (sizeof(Pos) == 4) {
    // An entry 2 P + link is at least 2 since exactly when P is at least since; the 32-bit
    // entries are compared four at a time, the ones past the range masked out.
    if (count <= 16 && from + 16 <= last_.size() && since <= INT32_MAX / 2) {
      const __m128i below = _mm_set1_epi32(static_cast<int32_t>(2 * since - 1));
      const auto* entry = reinterpret_cast<const __m128i*>(last_.data() + from);
      const auto* mask = reinterpret_cast<const __m128i*>(near_mask_);
      __m128i recent = _mm_setzero_si128();
      for (int k = 0; k < 4; ++k) {
        const __m128i later = _mm_cmpgt_epi32(_mm_loadu_si128(entry + k), below);
        recent = _mm_or_si128(recent, _mm_and_si128(later, _mm_load_si128(mask + k)));
      }
      return _mm_movemask_epi8(recent) == 0;
    }
  }
#endif
  const Pos* entry = last_.data() + from;
  Pos highest = entry[0];
  for (uint64_t i = 1; i < count; ++i) highest = std::max(highest, entry[i]);
  return (static_cast<int64_t>(highest) >> 1) < since;
}

// A hit with a recent end near its diagonal: joins the first neighbour in the order of the
// shifts, if there is one.
template <typename Pos>
void hit_judge<Pos>::search_neighbour(int64_t p, int64_t e, int64_t q, int64_t span, int64_t d0) {
  const int64_t rho = rho_;
  for (int64_t k = 0; k <= 2 * delta_; ++k) {
    int64_t dk = d0 + gv_delta_shift[k];
    if (k >= 1) dk = clamp_diagonal(dk, p, e);
    const int64_t neighbour_end = end_at(slot_of(dk));
    if (neighbour_end >= 0 && neighbour_end >= e - rho &&
        neighbour_end - dk >= q - diagonal_offset_ - rho) {
      join_neighbour(dk, neighbour_end, d0, e, span);
      return;
    }
  }
  no_neighbour(p, e, q, d0);
}

// The hit on d0 ending at e joins the hit that ended at neighbour_end on dk: it grows the
// tuple of its own diagonal in that chain when it overlaps it or follows it closely, and
// adds a tuple otherwise. A neighbour without a link starts a chain of its own.
template <typename Pos>
inline void hit_judge<Pos>::join_neighbour(int64_t dk, int64_t neighbour_end, int64_t d0, int64_t e,
                                           int64_t span) {
  const uint64_t slot_k = slot_of(dk);
  tuple* t = link_of(slot_k);
  if (t == nullptr) {
    ++counts_.nb_chains_built;
    t = CreateTuple(tuples_, neighbour_end, dk, gv_seeds.min_span);
    append_list(t);
    set_link(slot_k, t);
  }
  tuple* last = t;
  for (; t != nullptr; last = t, t = t->next) {
    if (t->diag == d0 && e - t->end <= span + 1) {
      if (e - t->end < 0) return;  // behind the tuple's end: dropped, not recorded
      t->size += e - t->end;
      t->end = e;
      record(d0, e);
      return;
    }
  }
  tuple* added = CreateTuple(tuples_, e, d0, span);
  last->next = added;
  set_link(slot_of(d0), added);
  record(d0, e);
}

// -c 1: true when the hit without a neighbour went to the single-hit test, which records
// it; false when it is only recorded.
template <typename Pos>
bool hit_judge<Pos>::alone_counts(int64_t p, int64_t e, int64_t q, int64_t d0) {
  const bool self = kind_ != scan_kind::multi_chunk;
  const int64_t recorded_end = end_at(slot_of(d0));
  if (self && recorded_end >= 0 && recorded_end >= p - rho_) return false;
  single_hit(e, q, d0);
  return true;
}

// -c 1: a hit without a neighbour counts when its ungapped extension scores enough.
template <typename Pos>
inline void hit_judge<Pos>::single_hit(int64_t e, int64_t q, int64_t d0) {
  const int64_t x = params().gv_xdrop;
  int64_t right_best = 0, right_end = e;
  if (e < L2_ && q < query_length_) {
    int64_t sum = 0;
    for (int64_t j = 0; q + j < query_length_ && e + j < L2_; ++j) {
      sum += params().score_table[query_[q + j]][second_[e + j]];
      if (sum > right_best) {
        right_best = sum;
        right_end = e + j + 1;
      } else if (sum < -x - right_best) {
        break;
      }
    }
  }
  int64_t left_best = 0, left_start = e;
  if (q > 0 && e > 0) {
    int64_t sum = 0;
    for (int64_t j = 1; q - j >= 0 && e - j >= 0; ++j) {
      sum += params().score_table[query_[q - j]][second_[e - j]];
      if (sum > left_best) {
        left_best = sum;
        left_start = e - j;
      } else if (sum < -x - left_best) {
        break;
      }
    }
  }
  ++counts_.nb_single_hit_tests;
  const uint64_t slot = slot_of(d0);
  if (left_best + right_best > scan_threshold_) {
    ++counts_.nb_single_hit_extensions;
    ++counts_.nb_chains_built;
    tuple* t = CreateTuple(tuples_, right_end, d0, right_end - left_start);
    append_list(t);
    links_.set(slot, t);
    last_[slot] = static_cast<Pos>(2 * right_end + 1);
    latest_end_ = std::max(latest_end_, right_end);
    raise_group(slot);
    list_diagonal(d0);
    return;
  }
  clear_link(slot);
  record(d0, e);
}

template <typename Pos>
int64_t hit_judge<Pos>::unlink_batch(const tuple_list* batch) {
  int64_t tuples = 0;
  for (const tuple_list* l = batch; l != nullptr; l = l->next) {
    for (tuple* t = l->tuples; t != nullptr; t = t->next) {
      const uint64_t slot = slot_of(t->diag);
      if (has_link(slot) && links_.get(slot) == t) clear_link(slot);
      ++tuples;
    }
  }
  return tuples;
}

}  // namespace velk
