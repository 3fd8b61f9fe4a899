#include "hits/hit_detection.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "hits/feature.h"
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
constexpr int kAllowedMisses = 5;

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

// Frees a list that was detached from the queue, with what is left of its chain.
void free_detached_list(tuple_list* l, tuple_pool& pool) {
  pool.release_chain(l->tuples);
  delete l;
}

// Body of the hit-processing thread: the lists were chosen and detached at the hand-off.
void process_batch(tuple_list* batch, scan_sequences seq, feature* f) {
  while (batch != nullptr) {
    tuple_list* next = batch->next;
    ++f->nb_align_tested;
    process_tuple_list(batch, seq, *f);
    free_detached_list(batch, f->tuples);
    batch = next;
  }
}

class scanner {
 public:
  scanner(scan_kind kind, const uint8_t* query, int64_t length, feature& f)
      : kind_(kind), query_(query), L_(length), f_(f) {}

  void setup() {
    f_.diagonal_offset = kind_ == scan_kind::forward_self ? 0 : L_;
    O_ = f_.diagonal_offset;
    f_.timer_base = cpu_time_microseconds();
    next_list_id_ = 0;
    list_alive_.clear();
    f_.tuple_queue_head = f_.tuple_queue_tail = CreateTupleList(nullptr, new_list_id(), true);
    const int64_t need = L_ + 16388 + gv_rho + gv_delta;
    M_ = 1;
    while (M_ <= need) M_ = M_ * 2 + 1;
    indexes_.resize(static_cast<std::size_t>(gv_seeds.count));
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      CreateKeyList(query_, L_, i, f_.nb_keys_removed, indexes_[i]);
    }
    checked_assign(last_pos_, static_cast<std::size_t>(M_ + 1), int64_t{-1},
                   "last_tuple_pos_with_diag", "errmessage");
    checked_assign(last_ptr_, static_cast<std::size_t>(M_ + 1), tuple_link{nullptr, 0},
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
        const int64_t slot = diag_used_[i] & M_;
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
    last_pos_[d0 & M_] = e;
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
      if (q_it + 1 != q_end) __builtin_prefetch(&last_pos_[(e - q_it[1] + O_) & M_]);
      if (kind_ == scan_kind::reverse_self && q >= L_ - e) break;
      if (kind_ == scan_kind::forward_self && q >= e - gv_tandem_distance) break;
      seed_hit(p, e, q, span);
      ++f_.nb_single_hits;
    }
  }

  // Clamps a shifted diagonal into the range of diagonals possible at position p.
  int64_t clamp_diagonal(int64_t d, int64_t p, int64_t e) const {
    if (kind_ == scan_kind::forward_self) return std::clamp<int64_t>(d, 0, p);
    return std::clamp<int64_t>(d, e, p + L_);
  }

  void seed_hit(int64_t p, int64_t e, int64_t q, int64_t span) {
    const int64_t d0 = e - q + O_;
    const int64_t rho = gv_rho;
    for (int64_t k = 0; k <= 2 * gv_delta; ++k) {
      int64_t dk = d0 + gv_delta_shift[k];
      if (k >= 1) dk = clamp_diagonal(dk, p, e);
      const int64_t P = last_pos_[dk & M_];
      if (P >= 0 && P >= e - rho && P - dk >= q - O_ - rho) {
        join_neighbour(dk, P, d0, e, span);
        return;
      }
    }
    no_neighbour(p, e, q, d0);
  }

  void join_neighbour(int64_t dk, int64_t P, int64_t d0, int64_t e, int64_t span) {
    tuple_link& link = last_ptr_[dk & M_];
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
    last_ptr_[d0 & M_] = tuple_link{added, list};
    record(d0, e);
  }

  void no_neighbour(int64_t p, int64_t e, int64_t q, int64_t d0) {
    if (gv_hit_criterion == 1) {
      const bool self = kind_ != scan_kind::multi_chunk;
      const int64_t P = last_pos_[d0 & M_];
      if (!(self && P >= 0 && P >= p - gv_rho)) {
        single_hit(e, q, d0);
        return;
      }
    }
    last_ptr_[d0 & M_] = tuple_link{nullptr, 0};
    record(d0, e);
  }

  // -c 1: a hit without a neighbour counts when its ungapped extension scores enough.
  void single_hit(int64_t e, int64_t q, int64_t d0) {
    const int64_t x = gv_xdrop;
    int64_t right_best = 0, right_end = e;
    if (e < L2_ && q < L_) {
      int64_t sum = 0;
      for (int64_t j = 0; q + j < L_ && e + j < L2_; ++j) {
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
      last_ptr_[d0 & M_] = tuple_link{t, id};
      last_pos_[d0 & M_] = right_end;
      if (kind_ == scan_kind::multi_chunk && diag_used_count_ < kDiagonalsListed) {
        diag_used_[diag_used_count_++] = d0;
      }
      return;
    }
    last_ptr_[d0 & M_] = tuple_link{nullptr, 0};
    record(d0, e);
  }

  scan_sequences sequences() const {
    return scan_sequences{query_, L_, second_, L2_, kind_ == scan_kind::forward_self};
  }

  void join_hit_processing() {
    if (f_.hit_processing_thread.joinable()) f_.hit_processing_thread.join();
    f_.tuples.reclaim();
  }

  // Detaches the closed lists before the queue's tail, as the hit-processing thread of this
  // hand-off is allowed to take them: at the fifth open list the walk ends.
  tuple_list* detach_closed_lists(int64_t p) {
    const int64_t limit = p - gv_rho_delta_1;
    tuple_list* batch = nullptr;
    tuple_list* batch_tail = nullptr;
    int misses = 0;
    tuple_list* prev = f_.tuple_queue_head;
    tuple_list* cur = prev->next;
    while (cur != nullptr && cur != f_.tuple_queue_tail) {
      bool open = false;
      for (tuple* t = cur->tuples; t != nullptr && !open; t = t->next) open = t->end >= limit;
      if (cur->tuples == nullptr || open) {
        if (cur->tuples != nullptr && ++misses == kAllowedMisses) break;
        prev = cur;
        cur = cur->next;
        continue;
      }
      tuple_list* taken = cur;
      prev->next = cur->next;
      cur = cur->next;
      taken->next = nullptr;
      list_alive_[taken->id] = 0;
      if (batch_tail != nullptr) {
        batch_tail->next = taken;
      } else {
        batch = taken;
      }
      batch_tail = taken;
    }
    return batch;
  }

  void hand_off(int64_t p) {
    progress_dots(p + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    add_time(f_, f_.time_chain);
    join_hit_processing();
    scan_threshold_ = f_.score_threshold;
    tuple_list* batch = detach_closed_lists(p);
    if (batch != nullptr) {
      try {
        f_.hit_processing_thread = std::thread(process_batch, batch, sequences(), &f_);
      } catch (const std::system_error&) {
        thread_creation_error();
      }
    }
    add_time(f_, f_.time_align);
  }

  void flush_tuple_queue() {
    const scan_sequences seq = sequences();
    tuple_list* prev = f_.tuple_queue_head;
    tuple_list* cur = prev->next;
    while (cur != nullptr) {
      if (cur->tuples == nullptr) {
        prev = cur;
        cur = cur->next;
        continue;
      }
      ++f_.nb_align_tested;
      process_tuple_list(cur, seq, f_);
      remove_tuple_list(cur, prev, &f_.tuple_queue_tail, f_.tuples);
    }
  }

  void finish_chunk() {
    progress_dots(L2_ + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    add_time(f_, f_.time_chain);
    join_hit_processing();
    flush_tuple_queue();
    f_.tuples.reclaim();
    add_time(f_, f_.time_align);
  }

  const scan_kind kind_;
  const uint8_t* const query_;
  const int64_t L_;
  feature& f_;
  int64_t O_ = 0;
  int64_t M_ = 0;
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
