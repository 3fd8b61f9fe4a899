#include "hits/hit_detection.h"

#include <algorithm>
#include <vector>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "hits/feature.h"
#include "hits/hand_off.h"
#include "hits/hit_processing.h"
#include "hits/records.h"
#include "seed/key_index.h"
#include "seed/pattern.h"

namespace velk {

int64_t* gv_delta_shift = nullptr;

namespace {

// The delta gv_delta_shift was built for, so that a new delta gets a new table.
int64_t g_delta_shift_delta = -1;

constexpr int64_t kHandOffPeriod = 16384;
constexpr int64_t kDiagonalsListed = 65535;

enum class scan_kind { multi_chunk, reverse_self, forward_self };

// A link to the most recent tuple of a diagonal, with the creation number of its list.
struct tuple_link {
  tuple* t;
  int64_t list;
};

void add_time(feature& f, int64_t& counter) {
  const int64_t now = cpu_time_microseconds();
  counter += now - f.timer_base;
  f.timer_base = now;
}

class scanner {
 public:
  scanner(scan_kind kind, const uint8_t* query, int64_t length, feature& f)
      : kind_(kind), query_(query), query_length_(length), f_(f) {}

  void setup() {
    f_.diagonal_offset = kind_ == scan_kind::forward_self ? 0 : query_length_;
    diagonal_offset_ = f_.diagonal_offset;
    f_.timer_base = cpu_time_microseconds();
    next_list_id_ = 0;
    list_alive_.clear();
    f_.tuple_queue_head = f_.tuple_queue_tail = CreateTupleList(nullptr, new_list_id(), true);
    const int64_t need = query_length_ + 16388 + gv_rho + gv_delta;  // see diagonal_mask_
    diagonal_mask_ = 1;
    while (diagonal_mask_ <= need) diagonal_mask_ = diagonal_mask_ * 2 + 1;
    indexes_.resize(static_cast<std::size_t>(gv_seeds.count));
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      CreateKeyList(query_, query_length_, i, f_.nb_keys_removed, indexes_[i]);
    }
    checked_assign(last_pos_, static_cast<std::size_t>(diagonal_mask_ + 1), int64_t{-1},
                   "last_tuple_pos_with_diag", "errmessage");
    checked_assign(last_ptr_, static_cast<std::size_t>(diagonal_mask_ + 1), tuple_link{nullptr, 0},
                   "last_tuple_ptr_with_diag", "errmessage");
    add_time(f_, f_.time_preproc);
    if (kind_ == scan_kind::multi_chunk) {
      checked_resize(diag_used_, static_cast<std::size_t>(kDiagonalsListed), "last_chunk_diag_used",
                     "\"Assemble\"");
    }
    diag_used_count_ = 0;
  }

  // Scans one second-sequence chunk of length L2; `offset` is its start in the second file
  // and `total` the file's length (for the progress display).
  void scan_chunk(const uint8_t* second, int64_t L2, int64_t offset, int64_t total,
                  int64_t chunk_index) {
    f_.subject_chunk = chunk_index;
    second_ = second;
    L2_ = L2;
    progress_offset_ = offset;
    progress_total_ = total;
    scan_threshold_ = f_.score_threshold;
    for (int64_t p = 0; p < L2; ++p) {
      for (int64_t i = 0; i < gv_seeds.count; ++i) {
        if (p <= L2 - gv_seeds.span[i]) scan_window(p, i);
      }
      if (p % kHandOffPeriod == 0) hand_off(p);
    }
    finish_chunk();
  }

  // Before each chunk after the first: clear what the previous chunk wrote.
  void reset_diagonals() {
    if (diag_used_count_ > kDiagonalsListed - 1) {
      std::fill(last_pos_.begin(), last_pos_.end(), -1);
      std::fill(last_ptr_.begin(), last_ptr_.end(), tuple_link{nullptr, 0});
    } else {
      for (int64_t i = 0; i < diag_used_count_; ++i) {
        const int64_t slot = diag_used_[i] & diagonal_mask_;
        last_pos_[slot] = -1;
        last_ptr_[slot] = tuple_link{nullptr, 0};
      }
    }
    diag_used_count_ = 0;
    // Every list of the previous chunk has been flushed: creation numbers start again.
    list_alive_.assign(1, 1);
    next_list_id_ = 1;
  }

  void teardown() {
    indexes_.clear();
    indexes_.shrink_to_fit();
    last_pos_ = {};
    last_ptr_ = {};
    diag_used_ = {};
    list_alive_ = {};
    delete f_.tuple_queue_head;
    f_.tuple_queue_head = f_.tuple_queue_tail = nullptr;
  }

 private:
  int64_t new_list_id() {
    list_alive_.push_back(1);
    return next_list_id_++;
  }

  // The tuple of a link, or null when its list has been handed to hit processing.
  tuple* follow(const tuple_link& l) const {
    return l.t != nullptr && list_alive_[l.list] ? l.t : nullptr;
  }

  void record(int64_t d0, int64_t e) {
    last_pos_[d0 & diagonal_mask_] = e;
    if (kind_ == scan_kind::multi_chunk && diag_used_count_ < kDiagonalsListed) {
      diag_used_[diag_used_count_++] = d0;
    }
  }

  void append_list(tuple* t, int64_t id) {
    tuple_list* l = CreateTupleList(t, id);
    f_.tuple_queue_tail->next = l;
    f_.tuple_queue_tail = l;
  }

  void scan_window(int64_t p, int64_t i) {
    int64_t key;
    if (!window_key(gv_seeds, i, second_ + p, key)) return;
    const int64_t span = gv_seeds.span[i];
    const int64_t e = p + span;
    const key_index& index = indexes_[i];
    const int64_t* q_it = index.listcompress.data() + index.first[key];
    const int64_t* q_end = index.listcompress.data() + index.first[key + 1];
    for (; q_it != q_end; ++q_it) {
      const int64_t q = *q_it;
      // The diagonal tables are far larger than the caches: fetch the next hit's slots early.
      if (q_it + 1 != q_end)
        __builtin_prefetch(&last_pos_[(e - q_it[1] + diagonal_offset_) & diagonal_mask_]);
      if (kind_ == scan_kind::reverse_self && q >= query_length_ - e) break;
      if (kind_ == scan_kind::forward_self && q >= e - gv_tandem_distance) break;
      seed_hit(p, e, q, span);
      ++f_.nb_single_hits;
    }
  }

  // Clamps a shifted diagonal into the range of diagonals possible at position p.
  int64_t clamp_diagonal(int64_t d, int64_t p, int64_t e) const {
    if (kind_ == scan_kind::forward_self) return std::clamp<int64_t>(d, 0, p);
    return std::clamp<int64_t>(d, e, p + query_length_);
  }

  void seed_hit(int64_t p, int64_t e, int64_t q, int64_t span) {
    const int64_t d0 = e - q + diagonal_offset_;
    const int64_t rho = gv_rho;
    for (int64_t k = 0; k <= 2 * gv_delta; ++k) {
      int64_t dk = d0 + gv_delta_shift[k];
      if (k >= 1) dk = clamp_diagonal(dk, p, e);
      const int64_t P = last_pos_[dk & diagonal_mask_];
      if (P >= 0 && P >= e - rho && P - dk >= q - diagonal_offset_ - rho) {
        join_neighbour(dk, P, d0, e, span);
        return;
      }
    }
    no_neighbour(p, e, q, d0);
  }

  void join_neighbour(int64_t dk, int64_t P, int64_t d0, int64_t e, int64_t span) {
    tuple_link& link = last_ptr_[dk & diagonal_mask_];
    tuple* t = follow(link);
    if (t == nullptr) {
      ++f_.nb_chains_built;
      t = CreateTuple(f_.tuples, P, dk, gv_seeds.min_span);
      const int64_t id = new_list_id();
      append_list(t, id);
      link = tuple_link{t, id};
    }
    const int64_t list = link.list;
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
    tuple* added = CreateTuple(f_.tuples, e, d0, span);
    last->next = added;
    last_ptr_[d0 & diagonal_mask_] = tuple_link{added, list};
    record(d0, e);
  }

  void no_neighbour(int64_t p, int64_t e, int64_t q, int64_t d0) {
    if (gv_hit_criterion == 1) {
      const bool self = kind_ != scan_kind::multi_chunk;
      const int64_t P = last_pos_[d0 & diagonal_mask_];
      if (!(self && P >= 0 && P >= p - gv_rho)) {
        single_hit(e, q, d0);
        return;
      }
    }
    last_ptr_[d0 & diagonal_mask_] = tuple_link{nullptr, 0};
    record(d0, e);
  }

  // -c 1: a hit without a neighbour counts when its ungapped extension scores enough.
  void single_hit(int64_t e, int64_t q, int64_t d0) {
    const int64_t x = gv_xdrop;
    int64_t right_best = 0, right_end = e;
    if (e < L2_ && q < query_length_) {
      int64_t sum = 0;
      for (int64_t j = 0; q + j < query_length_ && e + j < L2_; ++j) {
        sum += score_table[query_[q + j]][second_[e + j]];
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
        sum += score_table[query_[q - j]][second_[e - j]];
        if (sum > left_best) {
          left_best = sum;
          left_start = e - j;
        } else if (sum < -x - left_best) {
          break;
        }
      }
    }
    ++f_.nb_single_hit_tests;
    if (left_best + right_best > scan_threshold_) {
      ++f_.nb_single_hit_extensions;
      ++f_.nb_chains_built;
      tuple* t = CreateTuple(f_.tuples, right_end, d0, right_end - left_start);
      const int64_t id = new_list_id();
      append_list(t, id);
      last_ptr_[d0 & diagonal_mask_] = tuple_link{t, id};
      last_pos_[d0 & diagonal_mask_] = right_end;
      if (kind_ == scan_kind::multi_chunk && diag_used_count_ < kDiagonalsListed) {
        diag_used_[diag_used_count_++] = d0;
      }
      return;
    }
    last_ptr_[d0 & diagonal_mask_] = tuple_link{nullptr, 0};
    record(d0, e);
  }

  scan_sequences sequences() const {
    return scan_sequences{query_, query_length_, second_, L2_, kind_ == scan_kind::forward_self};
  }

  void hand_off(int64_t p) {
    progress_dots(p + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    add_time(f_, f_.time_chain);
    join_hit_processing(f_);
    scan_threshold_ = f_.score_threshold;
    tuple_list* batch = detach_closed_lists(f_, p);
    for (tuple_list* l = batch; l != nullptr; l = l->next) list_alive_[l->id] = 0;
    if (batch != nullptr) start_hit_processing(batch, sequences(), f_);
    add_time(f_, f_.time_align);
  }

  void finish_chunk() {
    progress_dots(L2_ + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    add_time(f_, f_.time_chain);
    join_hit_processing(f_);
    flush_tuple_queue(sequences(), f_);
    f_.tuples.reclaim();
    add_time(f_, f_.time_align);
  }

  const scan_kind kind_;
  const uint8_t* const query_;
  const int64_t query_length_;  // L, the indexed query chunk
  feature& f_;
  int64_t diagonal_offset_ = 0;  // O, added to every diagonal so that it is never negative
  // The diagonal tables are indexed by diagonal & diagonal_mask_ (a mask 2^k - 1) and do not
  // keep the diagonal itself, so two diagonals share a slot when they differ by a multiple
  // of mask + 1. With O = L an entry never ends beyond its own diagonal, and a diagonal
  // looked up at the window ending at e is at most e + L + delta. So with
  // mask + 1 > L + 16388 + rho + delta, an entry that another diagonal left in the slot ends
  // more than 16 388 + rho bases behind e: the recency test (end >= e - rho) rejects it and
  // its link is never followed. (With O = 0 every diagonal lies in [0, p] and none alias.)
  // The 16 388 keep a hand-off period of margin.
  int64_t diagonal_mask_ = 0;
  const uint8_t* second_ = nullptr;
  int64_t L2_ = 0;
  int64_t progress_offset_ = 0;
  int64_t progress_total_ = 0;
  int64_t scan_threshold_ = 0;  // the feature's threshold as of the last hand-off (-c 1)
  std::vector<key_index> indexes_;
  std::vector<int64_t> last_pos_;
  std::vector<tuple_link> last_ptr_;
  std::vector<int64_t> diag_used_;
  int64_t diag_used_count_ = 0;
  std::vector<uint8_t> list_alive_;  // by list creation number: still in the queue
  int64_t next_list_id_ = 0;
};

}  // namespace

void initialise_deltashift() {
  if (gv_delta_shift != nullptr && g_delta_shift_delta == gv_delta) return;
  int64_t* table = new (std::nothrow) int64_t[2 * gv_delta + 1];
  if (table == nullptr) allocation_error("gv_delta_shift", "\"initialise_deltashift\"");
  table[0] = 0;
  for (int64_t k = 1; k <= 2 * gv_delta; ++k) {
    const int64_t s = (k % 2 == 1) ? -1 : 1;
    table[k] = ((k + 1) * s) / 2;
  }
  delete[] gv_delta_shift;
  gv_delta_shift = table;
  g_delta_shift_delta = gv_delta;
}

void Assemble(const uint8_t* query, int64_t query_length, const sequence_set& second, feature& f) {
  scanner s(scan_kind::multi_chunk, query, query_length, f);
  s.setup();
  for (int64_t c = 0; c < second.nbchunks; ++c) {
    if (c > 0) s.reset_diagonals();
    s.scan_chunk(second.data.data() + second.chunkstart[c], second.chunksize[c],
                 second.chunkstart[c], second.size, c);
  }
  s.teardown();
}

void reverse_self_scan(const uint8_t* query_rev, const uint8_t* chunk, int64_t length, feature& f) {
  scanner s(scan_kind::reverse_self, query_rev, length, f);
  s.setup();
  s.scan_chunk(chunk, length, 0, length, 0);
  s.teardown();
}

void forward_self_scan(const uint8_t* chunk, int64_t length, feature& f) {
  scanner s(scan_kind::forward_self, chunk, length, f);
  s.setup();
  s.scan_chunk(chunk, length, 0, length, 0);
  s.teardown();
}

}  // namespace velk
