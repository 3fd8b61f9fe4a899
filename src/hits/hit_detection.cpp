#include "hits/hit_detection.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/diagnostics.h"
#include "base/large_table.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "base/radix_sort.h"
#include "hits/diagonal_links.h"
#include "hits/feature.h"
#include "hits/hand_off.h"
#include "hits/hit_processing.h"
#include "hits/records.h"
#include "seed/key_index.h"
#include "seed/pattern.h"
#include "seed/scanned_index.h"
#include "seed/window_keys.h"

namespace velk {

int64_t* gv_delta_shift = nullptr;

namespace {

// The delta gv_delta_shift was built for, so that a new delta gets a new table.
int64_t g_delta_shift_delta = -1;

constexpr int64_t kHandOffPeriod = 16384;
// A batch from this many tuples on has its processing timed apart (scanner::hand_off).
constexpr int64_t kTimedBatchTuples = 32;
constexpr int64_t kDiagonalsListed = 65535;

enum class scan_kind { multi_chunk, reverse_self, forward_self };

// Hits whose diagonal slots are being fetched: a hit is judged this many hits after its
// window was looked up, so that the misses of the diagonal table overlap. Hits are still
// judged one by one in scan order, and every pending hit is judged before a hand-off.
constexpr std::size_t kLookahead = 16;
constexpr std::size_t kPendingCells = 32;  // a power of two above kLookahead

// The keys of the window kKeysAhead positions ahead are computed early and their index
// offsets fetched; kListsAhead positions ahead, their first positions.
constexpr int64_t kKeysAhead = 8;
constexpr int64_t kListsAhead = 4;
constexpr int64_t kKeyRing = 16;  // a power of two above kKeysAhead

void add_time(feature& f, int64_t& counter) {
  const int64_t now = cpu_time_microseconds();
  counter += now - f.timer_base;
  f.timer_base = now;
}

// The largest diagonal table kept from one query chunk to the next (scan_tables).
constexpr std::size_t kKeptTableBytes = std::size_t{4} << 20;

template <typename Pos>
large_vector<Pos>& diagonal_table(scan_tables& t);
template <>
large_vector<int32_t>& diagonal_table<int32_t>(scan_tables& t) {
  return t.diagonals32;
}
template <>
large_vector<int64_t>& diagonal_table<int64_t>(scan_tables& t) {
  return t.diagonals64;
}
template <typename Pos>
std::vector<Pos>& diagonal_groups(scan_tables& t);
template <>
std::vector<int32_t>& diagonal_groups<int32_t>(scan_tables& t) {
  return t.groups32;
}
template <>
std::vector<int64_t>& diagonal_groups<int64_t>(scan_tables& t) {
  return t.groups64;
}
template <typename Index>
std::vector<Index>& query_indexes(scan_tables& t);
template <>
std::vector<key_index>& query_indexes<key_index>(scan_tables& t) {
  return t.indexes32;
}
template <>
std::vector<wide_key_index>& query_indexes<wide_key_index>(scan_tables& t) {
  return t.indexes64;
}
template <typename Pos>
bool& diagonal_table_clean(scan_tables& t);
template <>
bool& diagonal_table_clean<int32_t>(scan_tables& t) {
  return t.diagonals32_clean;
}
template <>
bool& diagonal_table_clean<int64_t>(scan_tables& t) {
  return t.diagonals64_clean;
}

// A hit of a scan driven by the hits, packed so that sorting the words gives the scan's
// order: the window's start in the second file's data, then the pattern, then the query
// position (the order of the key's positions in the query index).
constexpr int kHitPatternShift = 21;
constexpr int kHitStartShift = 26;  // 5 bits of pattern (kMaxPatterns = 32)
constexpr int64_t kSparseQueryLimit = int64_t{1} << kHitPatternShift;  // query positions fit

// A chunk from this length on may have its hits listed by pool jobs (feature::
// scan_helpers), kListedSegment windows at a time (a divisor of kHandOffPeriod); the query
// positions must fit in 35 bits of a listed hit.
constexpr int64_t kListedFrom = int64_t{1} << 16;
constexpr int64_t kListedSegment = 4096;
constexpr int64_t kListedQueryLimit = int64_t{1} << 35;

// Queries from this length on may have their patterns indexed side by side.
constexpr int64_t kParallelIndexFrom = int64_t{1} << 16;

// Queries from this length on may get a folded diagonal table (scanner::slot_of).
constexpr int64_t kFoldFromLength = int64_t{1} << 22;

// A scan driven by the hits sorts them: it is chosen when they are this many times fewer
// than the windows of the second file.
constexpr int64_t kSparseRatio = 16;

// Pos is the entry type of the diagonal table: 32 bits while every end it may hold stays
// below 2^30, 64 bits otherwise. An entry is 2 * end + link, where end is the second-sequence
// end of the last hit recorded on the diagonal and link is 1 when the diagonal has a link in
// links_; kNothing (end -1, no link) when nothing is recorded.
template <typename Pos, typename Index>
class scanner {
 public:
  scanner(scan_kind kind, const uint8_t* query, int64_t length, int64_t longest_second, feature& f,
          const scanned_index* second_index = nullptr)
      : kind_(kind),
        query_(query),
        query_length_(length),
        longest_second_(longest_second),
        f_(f),
        last_(diagonal_table<Pos>(f.scan_buffers)),
        groups_(diagonal_groups<Pos>(f.scan_buffers)),
        indexes_(query_indexes<Index>(f.scan_buffers)),
        last_clean_(diagonal_table_clean<Pos>(f.scan_buffers)),
        links_(f.scan_buffers.links),
        diag_used_(f.scan_buffers.diagonals_used),
        second_index_(second_index),
        hits_(f.scan_buffers.sparse_hits) {}

  void setup() {
    f_.diagonal_offset = kind_ == scan_kind::forward_self ? 0 : query_length_;
    diagonal_offset_ = f_.diagonal_offset;
    if (!f_.timer_set) f_.timer_base = cpu_time_microseconds();
    f_.timer_set = false;
    f_.tuple_queue_head = f_.tuple_queue_tail = CreateTupleList(nullptr, true);
    const int64_t need = query_length_ + gv_seeds.max_span + gv_rho + gv_delta;  // diagonal_mask_
    diagonal_mask_ = 1;
    while (diagonal_mask_ <= need) diagonal_mask_ = diagonal_mask_ * 2 + 1;
    diagonal_count_ = diagonal_mask_ + 1;
    // A long query: the diagonals looked up lie in [-delta, longest second + L + delta], so
    // M slots (rounded up to a cache line) folded by one addition or subtraction do when
    // M > need and 2 M is beyond that range, instead of the next power of two (up to half
    // as much). Against second chunks no longer than the query, M is need + 1.
    const int64_t folded =
        (std::max(need + 1, (longest_second_ + query_length_ + gv_delta) / 2 + 1) + 63) / 64 * 64;
    fold_ = query_length_ >= kFoldFromLength && folded < diagonal_count_;
    if (fold_) diagonal_count_ = folded;
    for (int64_t i = 0; i < 16; ++i) near_mask_[i] = i <= 2 * gv_delta ? -1 : 0;
    build_indexes();
    const auto table_size = static_cast<std::size_t>(diagonal_count_);
    if (!last_clean_ || last_.size() != table_size) {
      checked_assign(last_, table_size, kNothing, "last_tuple_pos_with_diag", "errmessage");
      clear_groups();
    }
    last_clean_ = false;
    links_.clear();
    if (kind_ == scan_kind::multi_chunk) {
      checked_resize(diag_used_, static_cast<std::size_t>(kDiagonalsListed), "last_chunk_diag_used",
                     "\"Assemble\"");
      gather_hits();
    }
    f_.scan_buffers.hit_driven = hit_driven_;
    if (!hit_driven_) rolling_.emplace(gv_seeds, 0, gv_seeds.count);
    add_time(f_, f_.time_preproc);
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
    if (hit_driven_) {
      scan_chunk_hits(offset);
      return;
    }
    // A multi-chunk scan's offset is the chunk's start in the second file's data.
    table_keys_ =
        kind_ == scan_kind::multi_chunk && second_index_ != nullptr && second_index_->keys_built()
            ? second_index_->keys_at(offset)
            : nullptr;
    if (f_.scan_helpers > 0 && L2 >= kListedFrom && query_length_ < kListedQueryLimit) {
      scan_chunk_listed();
      return;
    }
    if (table_keys_ == nullptr && rolling_->usable()) rolling_->start(second, L2);
    for (int64_t p = 0; p < std::min(L2, kKeysAhead); ++p) look_up_keys(p);
    for (int64_t p = 0; p < L2; ++p) {
      if (p + kKeysAhead < L2) look_up_keys(p + kKeysAhead);
      if (p + kListsAhead < L2) fetch_lists(p + kListsAhead);
      const int64_t* keys = keys_[p & (kKeyRing - 1)];
      for (int64_t i = 0; i < gv_seeds.count; ++i) {
        if (keys[i] >= 0) scan_window(p, i, keys[i]);
      }
      if (p % kHandOffPeriod == 0) {
        judge_pending();
        hand_off(p);
      }
    }
    judge_pending();
    finish_chunk();
  }

  // The query's index of every pattern. A long query's patterns are indexed side by side on
  // as many threads as the scan will keep busy (its hit-processing jobs, feature::hit_threads,
  // and its hit lister, scan_helpers), which have nothing to do before the scan starts: each
  // index depends on the query and its pattern alone.
  void build_indexes() {
    const int64_t count = gv_seeds.count;
    indexes_.resize(static_cast<std::size_t>(count));
    int64_t removed[kMaxPatterns] = {};
    const int64_t idle = f_.hit_threads + f_.scan_helpers;
    const int64_t builders = query_length_ >= kParallelIndexFrom ? 1 + idle : 1;
    f_.time_preproc += parallel_for(count, builders, [&](int64_t i, int64_t) {
      CreateKeyList(query_, query_length_, i, removed[i], indexes_[static_cast<std::size_t>(i)]);
    });
    for (int64_t i = 0; i < count; ++i) f_.nb_keys_removed += removed[i];
  }

  // Before each chunk after the first: clear what the previous chunk wrote.
  void reset_diagonals() {
    if (!undo_listed_diagonals()) {
      std::fill(last_.begin(), last_.end(), kNothing);
      clear_groups();
    }
    diag_used_count_ = 0;
    // Every list of the previous chunk has been flushed.
    links_.clear();
  }

  void teardown() {
    // The chunk's end waited for the last batch.
    stop_hit_processing(f_);
    // A scan that judged no hit at all did next to nothing: its moment counts on with
    // whatever is timed next.
    if (!(hit_driven_ && hits_.empty())) add_time(f_, f_.time_chain);
    // Small indexes stay with the feature for its next chunk, large ones are given back.
    std::size_t index_bytes = 0;
    for (const Index& index : indexes_) index_bytes += index.bytes();
    if (index_bytes > kKeptTableBytes) {
      indexes_.clear();
      indexes_.shrink_to_fit();
    }
    // Undo the writes of the last chunk when they were all listed, so that the next query
    // chunk of the same length need not clear the whole table.
    last_clean_ = kind_ == scan_kind::multi_chunk && undo_listed_diagonals();
    // A small table stays with the feature for its next chunk; a large one would only add to
    // the memory of the grouping and filtering that follow.
    if (last_.capacity() * sizeof(Pos) > kKeptTableBytes) {
      last_ = {};
      groups_ = {};
    }
    links_.clear();
    delete f_.tuple_queue_head;
    f_.tuple_queue_head = f_.tuple_queue_tail = nullptr;
  }

  // For a scan driven by the hits: the first chunk from `from` on that holds any of its hits
  // (second.nbchunks when none does). A chunk without one would only print the dots, and
  // leaves the tables as it finds them: the scan passes it over.
  int64_t next_chunk_with_hits(const sequence_set& second, int64_t from) const {
    if (!hit_driven_ || from >= second.nbchunks) return from;
    const auto word = static_cast<uint64_t>(second.chunkstart[from]) << kHitStartShift;
    const auto it = std::lower_bound(hits_.begin(), hits_.end(), word);
    if (it == hits_.end()) return second.nbchunks;
    const auto start = static_cast<int64_t>(*it >> kHitStartShift);
    const auto after =
        std::upper_bound(second.chunkstart.begin() + from, second.chunkstart.end(), start);
    return std::max<int64_t>(from, (after - second.chunkstart.begin()) - 1);
  }

  // The dots of a whole scan of `second`, printed at its end when the last chunks were passed
  // over.
  void finish_dots(const sequence_set& second) {
    progress_dots(second.size, second.size, f_.query_chunk, f_.dots_printed);
  }

 private:
  static constexpr Pos kNothing = -2;

  struct pending_hit {
    int64_t p, e, q, span;
  };

  // Clears the slots the chunk wrote when they are all listed (a multi-chunk scan lists them
  // while there are fewer than kDiagonalsListed); false when they are not.
  bool undo_listed_diagonals() {
    if (diag_used_count_ > kDiagonalsListed - 1) return false;
    for (int64_t i = 0; i < diag_used_count_; ++i) {
      const uint64_t slot = slot_of(diag_used_[i]);
      last_[slot] = kNothing;
      groups_[slot >> kGroupShift] = kNothing;
    }
    return true;
  }

  // The groups of a table whose every entry is "nothing".
  void clear_groups() {
    const auto groups = (last_.size() >> kGroupShift) + 1;
    checked_assign(groups_, groups, kNothing, "last_tuple_pos_with_diag", "errmessage");
  }

  // Keeps the group of `slot` at or above the entry just written there.
  void raise_group(uint64_t slot) {
    Pos& g = groups_[slot >> kGroupShift];
    if (g < last_[slot]) g = last_[slot];
  }

  int64_t end_at(uint64_t slot) const { return static_cast<int64_t>(last_[slot]) >> 1; }
  bool has_link(uint64_t slot) const { return (last_[slot] & 1) != 0; }

  uint64_t slot_of(int64_t d) const {
    if (!fold_) return static_cast<uint64_t>(d & diagonal_mask_);
    if (d < 0) {
      d += diagonal_count_;
    } else if (d >= diagonal_count_) {
      d -= diagonal_count_;
    }
    return static_cast<uint64_t>(d);
  }

  tuple* link_of(uint64_t slot) const { return has_link(slot) ? links_.get(slot) : nullptr; }

  void set_link(uint64_t slot, tuple* t) {
    links_.set(slot, t);
    last_[slot] = static_cast<Pos>(last_[slot] | 1);
    raise_group(slot);
  }

  // "No store when nothing changes": most hits have no link to clear.
  void clear_link(uint64_t slot) {
    if (!has_link(slot)) return;
    links_.erase(slot);
    last_[slot] = static_cast<Pos>(last_[slot] & ~Pos{1});
  }

  void list_diagonal(int64_t d0) {
    if (kind_ == scan_kind::multi_chunk && diag_used_count_ < kDiagonalsListed) {
      diag_used_[diag_used_count_++] = d0;
    }
  }

  // Records a hit ending at e on d0, keeping the diagonal's link.
  void record(int64_t d0, int64_t e) {
    const uint64_t slot = slot_of(d0);
    last_[slot] = static_cast<Pos>(2 * e + (last_[slot] & 1));
    raise_group(slot);
    list_diagonal(d0);
  }

  void append_list(tuple* t) {
    tuple_list* l = f_.tuples.allocate_list(t);
    f_.tuple_queue_tail->next = l;
    f_.tuple_queue_tail = l;
  }

  // In a self-comparison a key's positions from here on (they increase) would pair the
  // window ending at e with its own mirror image or with itself or a tandem copy closer
  // than -T: the scan stops there.
  bool beyond_self_limit(int64_t q, int64_t e) const {
    return (kind_ == scan_kind::reverse_self && q >= query_length_ - e) ||
           (kind_ == scan_kind::forward_self && q >= e - gv_tandem_distance);
  }

  // The keys of the window at p from the second file's key table (-1: no key).
  void read_table_keys(int64_t p, int64_t* keys) const {
    const uint32_t* from = table_keys_ + p * gv_seeds.count;
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      keys[i] = from[i] == scanned_index::kNoWindowKey ? -1 : static_cast<int64_t>(from[i]);
    }
  }

  // Queues a hit for judging once its diagonal slots have had time to arrive, and judges the
  // oldest queued hit when kLookahead are waiting.
  void queue_hit(int64_t p, int64_t e, int64_t q, int64_t span) {
    const int64_t d0 = e - q + diagonal_offset_;
    // The groups settle most hits; the hit's own slot is written either way.
    __builtin_prefetch(&groups_[slot_of(d0 - gv_delta) >> kGroupShift]);
    __builtin_prefetch(&last_[slot_of(d0)]);
    pending_[pending_tail_++ & (kPendingCells - 1)] = pending_hit{p, e, q, span};
    if (pending_tail_ - pending_head_ > kLookahead) judge_next();
  }

  // The keys of the windows at p (-1: no key), and a prefetch of their index entries. Called
  // for p = 0, 1, ... in turn.
  void look_up_keys(int64_t p) {
    int64_t* keys = keys_[p & (kKeyRing - 1)];
    if (table_keys_ != nullptr) {
      read_table_keys(p, keys);
    } else if (rolling_->usable()) {
      rolling_->next(keys);
    } else {
      for (int64_t i = 0; i < gv_seeds.count; ++i) {
        int64_t key = -1;
        if (p > L2_ - gv_seeds.span[i] || !window_key(gv_seeds, i, second_ + p, key)) key = -1;
        keys[i] = key;
      }
    }
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      if (keys[i] >= 0) __builtin_prefetch(indexes_[i].entry_of(keys[i]));
    }
  }

  // A prefetch of the first positions of the keys at p.
  void fetch_lists(int64_t p) {
    const int64_t* keys = keys_[p & (kKeyRing - 1)];
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      if (keys[i] >= 0) __builtin_prefetch(indexes_[i].lookup(keys[i]).first);
    }
  }

  void scan_window(int64_t p, int64_t i, int64_t key) {
    const int64_t span = gv_seeds.span[i];
    const int64_t e = p + span;
    const Index& index = indexes_[i];
    auto [q_it, q_end] = index.lookup(key);
    for (; q_it != q_end; ++q_it) {
      const int64_t q = static_cast<int64_t>(*q_it);
      if (beyond_self_limit(q, e)) break;
      queue_hit(p, e, q, span);
    }
  }

  // Chooses the scan driven by the hits when the second file's index is at hand, every
  // pattern's query index is in the sparse form and the hits are much fewer than the second
  // file's windows; then puts them, for all chunks of the second file, in scan order.
  void gather_hits() {
    hit_driven_ = false;
    if (second_index_ == nullptr || !second_index_->built()) return;
    if (query_length_ >= kSparseQueryLimit) return;
    int64_t hits = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(indexes_.size()); ++i) {
      const Index& index = indexes_[static_cast<std::size_t>(i)];
      if (index.dense()) return;
      index.for_each_key([&](int64_t key, auto begin, auto end) {
        hits += static_cast<int64_t>(end - begin) * second_index_->count(i, key);
        second_index_->prefetch(i, key);  // read again below, to list the hits
      });
    }
    int64_t windows = 0;
    for (const auto& p : second_index_->patterns) windows += static_cast<int64_t>(p.starts.size());
    if (hits * kSparseRatio > windows) return;
    hit_driven_ = true;
    checked_resize(hits_, static_cast<std::size_t>(hits), "sparse_hits", "\"Assemble\"");
    std::size_t n = 0;
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
      const Index& index = indexes_[i];
      const auto* positions = index.listcompress.data();
      index.for_each_key([&](int64_t key, auto begin, auto end) {
        auto [s, s_end] = second_index_->lookup(static_cast<int64_t>(i), key);
        for (; s != s_end; ++s) {
          const uint64_t at = (static_cast<uint64_t>(*s) << kHitStartShift) |
                              (static_cast<uint64_t>(i) << kHitPatternShift);
          for (auto q = begin; q != end; ++q) hits_[n++] = at | positions[q];
        }
      });
    }
    radix_sort_words(hits_, f_.scan_buffers.sparse_scratch);
  }

  // The scan of one second-file chunk from its hits: the same hits judged in the same order
  // and the same hand-offs as the window-by-window loop of scan_chunk.
  void scan_chunk_hits(int64_t offset) {
    const auto begin_word = static_cast<uint64_t>(offset) << kHitStartShift;
    const auto end_word = static_cast<uint64_t>(offset + L2_) << kHitStartShift;
    auto it = std::lower_bound(hits_.begin(), hits_.end(), begin_word);
    const auto end = std::lower_bound(it, hits_.end(), end_word);
    const auto judge = [&](uint64_t word) {
      const int64_t p = static_cast<int64_t>(word >> kHitStartShift) - offset;
      const auto i = static_cast<int64_t>((word >> kHitPatternShift) & 31);
      const auto q = static_cast<int64_t>(word & (kSparseQueryLimit - 1));
      const int64_t span = gv_seeds.span[i];
      seed_hit(p, p + span, q, span);
    };
    // The diagonal slots of the hit kLookahead ahead are fetched while this one is judged:
    // the hits lie on diagonals at random, and their slots would each miss the cache.
    const auto fetch = [&](uint64_t word) {
      const int64_t p = static_cast<int64_t>(word >> kHitStartShift) - offset;
      const auto i = static_cast<int64_t>((word >> kHitPatternShift) & 31);
      const auto q = static_cast<int64_t>(word & (kSparseQueryLimit - 1));
      const int64_t d0 = p + gv_seeds.span[i] - q + diagonal_offset_;
      __builtin_prefetch(&groups_[slot_of(d0 - gv_delta) >> kGroupShift]);
      __builtin_prefetch(&last_[slot_of(d0)]);
    };
    const auto ahead = static_cast<std::ptrdiff_t>(kLookahead);
    for (int64_t h = 0; h < L2_; h += kHandOffPeriod) {
      const uint64_t last_word = begin_word + (static_cast<uint64_t>(h + 1) << kHitStartShift);
      for (; it != end && *it < last_word; ++it) {
        if (end - it > ahead) fetch(it[ahead]);
        judge(*it);
      }
      hand_off(h);
      if (!idle()) continue;
      // Nothing in the queue and no hit before the next one: the hand-offs up to it would do
      // nothing but print the dots, which the next one prints as well.
      const int64_t next_hit =
          it == end ? L2_ : static_cast<int64_t>(*it >> kHitStartShift) - offset;
      const int64_t next_hand_off =
          (next_hit + kHandOffPeriod - 1) / kHandOffPeriod * kHandOffPeriod;
      h = std::max(h, next_hand_off - kHandOffPeriod);
    }
    for (; it != end; ++it) judge(*it);
    finish_chunk();
  }

  // The hits of the windows of a chunk, listed segment by segment by pool jobs ahead of the
  // scan (at most kRing segments ahead): the scan thread then only judges them, in the order
  // and with the hand-offs of the window-by-window loop. A hit is (position in the segment
  // << 40 | pattern << 35 | query position).
  struct listed_segments {
    static constexpr int kRing = 8;
    std::vector<uint64_t> hits[kRing];
    std::optional<window_keys> rolling[kRing];  // the keys of a slot's segments
  };

  // Segment k into its slot, on any thread: reads only what the scan does not write (the
  // query indexes, the chunk, the window keys).
  void list_segment(listed_segments* l, int64_t k) {
    const auto slot = static_cast<std::size_t>(k % listed_segments::kRing);
    std::vector<uint64_t>& out = l->hits[slot];
    out.clear();
    const int64_t a = k * kListedSegment;
    const int64_t b = std::min(a + kListedSegment, L2_);
    std::optional<window_keys>& rolling = l->rolling[slot];
    if (table_keys_ == nullptr && !rolling) rolling.emplace(gv_seeds, 0, gv_seeds.count);
    const bool rolls = table_keys_ == nullptr && rolling->usable();
    if (rolls) rolling->start(second_ + a, L2_ - a);
    int64_t keys[kMaxPatterns];
    try {
      for (int64_t p = a; p < b; ++p) {
        if (table_keys_ != nullptr) {
          read_table_keys(p, keys);
        } else if (rolls) {
          rolling->next(keys);
        } else {
          for (int64_t i = 0; i < gv_seeds.count; ++i) {
            if (p > L2_ - gv_seeds.span[i] || !window_key(gv_seeds, i, second_ + p, keys[i])) {
              keys[i] = -1;
            }
          }
        }
        for (int64_t i = 0; i < gv_seeds.count; ++i) {
          if (keys[i] < 0) continue;
          const auto head = static_cast<uint64_t>(p - a) << 40 | static_cast<uint64_t>(i) << 35;
          const int64_t e = p + gv_seeds.span[i];
          auto [q_it, q_end] = indexes_[static_cast<std::size_t>(i)].lookup(keys[i]);
          for (; q_it != q_end; ++q_it) {
            if (beyond_self_limit(static_cast<int64_t>(*q_it), e)) break;
            out.push_back(head | static_cast<uint64_t>(*q_it));
          }
        }
      }
    } catch (const std::bad_alloc&) {
      allocation_error("listed_hits", "\"Assemble\"");
    }
  }

  void push_listed(int64_t a, uint64_t word) {
    const int64_t p = a + static_cast<int64_t>(word >> 40);
    const auto i = static_cast<int64_t>((word >> 35) & 31);
    const auto q = static_cast<int64_t>(word & ((uint64_t{1} << 35) - 1));
    const int64_t span = gv_seeds.span[i];
    queue_hit(p, p + span, q, span);
  }

  // Judges the hits of segment k, listed.
  void judge_segment(const listed_segments& l, int64_t k) {
    const std::vector<uint64_t>& hits =
        l.hits[static_cast<std::size_t>(k % listed_segments::kRing)];
    const int64_t a = k * kListedSegment;
    std::size_t j = 0;
    if (a % kHandOffPeriod == 0) {
      // The hand-off follows the hits of its own window.
      for (; j < hits.size() && (hits[j] >> 40) == 0; ++j) push_listed(a, hits[j]);
      judge_pending();
      hand_off(a);
    }
    for (; j < hits.size(); ++j) push_listed(a, hits[j]);
  }

  void scan_chunk_listed() {
    listed_segments l;
    const int64_t segments = (L2_ + kListedSegment - 1) / kListedSegment;
    f_.time_chain += ordered_pipeline(
        segments, listed_segments::kRing, [&](int64_t k) { list_segment(&l, k); },
        [&](int64_t k) { judge_segment(l, k); });
    judge_pending();
    finish_chunk();
  }

  [[gnu::always_inline]] void judge_next() {
    const pending_hit h = pending_[pending_head_++ & (kPendingCells - 1)];
    seed_hit(h.p, h.e, h.q, h.span);
  }

  void judge_pending() {
    while (pending_head_ != pending_tail_) judge_next();
  }

  // Clamps a shifted diagonal into the range of diagonals possible at position p.
  int64_t clamp_diagonal(int64_t d, int64_t p, int64_t e) const {
    if (kind_ == scan_kind::forward_self) return std::clamp<int64_t>(d, 0, p);
    return std::clamp<int64_t>(d, e, p + query_length_);
  }

  // True when no diagonal of d0 - delta .. d0 + delta holds an end at or after `since`. The
  // neighbour search (clamped shifts included) reads only these diagonals and accepts an end
  // only from max(e - rho, 0) on, so most hits, which have no recent hit near them, are
  // settled by the group bounds or by one pass over consecutive entries. A range that wraps
  // around the table is left to the full search.
  bool nothing_recent_near(int64_t d0, int64_t since) const {
    const uint64_t from = slot_of(d0 - gv_delta);
    const uint64_t count = static_cast<uint64_t>(2 * gv_delta + 1);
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

  // Judges one seed hit, in scan order. Nearly every hit has nothing recent near it and is
  // settled here in a few instructions inside the scan loop; the neighbour search and the
  // single-hit test are calls.
  [[gnu::always_inline]] void seed_hit(int64_t p, int64_t e, int64_t q, int64_t span) {
    ++f_.nb_single_hits;
    const int64_t d0 = e - q + diagonal_offset_;
    if (nothing_recent_near(d0, std::max<int64_t>(e - gv_rho, 0))) [[likely]] {
      no_neighbour(p, e, q, d0);
      return;
    }
    search_neighbour(p, e, q, span, d0);
  }

  // A hit with a recent end near its diagonal: joins the first neighbour in the order of the
  // shifts, if there is one.
  [[gnu::noinline]] void search_neighbour(int64_t p, int64_t e, int64_t q, int64_t span,
                                          int64_t d0) {
    const int64_t rho = gv_rho;
    for (int64_t k = 0; k <= 2 * gv_delta; ++k) {
      int64_t dk = d0 + gv_delta_shift[k];
      if (k >= 1) dk = clamp_diagonal(dk, p, e);
      const int64_t P = end_at(slot_of(dk));
      if (P >= 0 && P >= e - rho && P - dk >= q - diagonal_offset_ - rho) {
        join_neighbour(dk, P, d0, e, span);
        return;
      }
    }
    no_neighbour(p, e, q, d0);
  }

  void join_neighbour(int64_t dk, int64_t P, int64_t d0, int64_t e, int64_t span) {
    const uint64_t slot_k = slot_of(dk);
    tuple* t = link_of(slot_k);
    if (t == nullptr) {
      ++f_.nb_chains_built;
      t = CreateTuple(f_.tuples, P, dk, gv_seeds.min_span);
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
    tuple* added = CreateTuple(f_.tuples, e, d0, span);
    last->next = added;
    set_link(slot_of(d0), added);
    record(d0, e);
  }

  [[gnu::always_inline]] void no_neighbour(int64_t p, int64_t e, int64_t q, int64_t d0) {
    if (gv_hit_criterion == 1 && alone_counts(p, e, q, d0)) return;
    clear_link(slot_of(d0));
    record(d0, e);
  }

  // -c 1: true when the hit without a neighbour went to the single-hit test, which records
  // it; false when it is only recorded.
  [[gnu::noinline]] bool alone_counts(int64_t p, int64_t e, int64_t q, int64_t d0) {
    const bool self = kind_ != scan_kind::multi_chunk;
    const int64_t P = end_at(slot_of(d0));
    if (self && P >= 0 && P >= p - gv_rho) return false;
    single_hit(e, q, d0);
    return true;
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
    const uint64_t slot = slot_of(d0);
    if (left_best + right_best > scan_threshold_) {
      ++f_.nb_single_hit_extensions;
      ++f_.nb_chains_built;
      tuple* t = CreateTuple(f_.tuples, right_end, d0, right_end - left_start);
      append_list(t);
      links_.set(slot, t);
      last_[slot] = static_cast<Pos>(2 * right_end + 1);
      raise_group(slot);
      list_diagonal(d0);
      return;
    }
    clear_link(slot);
    record(d0, e);
  }

  scan_sequences sequences() const {
    return scan_sequences{query_, query_length_, second_, L2_, kind_ == scan_kind::forward_self};
  }

  // The scan never follows a link into a list it hands over: every tuple of a detached list
  // loses the link that still points to it.
  // Returns the batch's tuples.
  int64_t unlink_batch(const tuple_list* batch) {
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

  // Nothing to join and no list in the queue: a hand-off or a chunk's end would only read
  // the clock twice (a reading costs as much as a short record's scan), so the moment
  // counts on with the chain time.
  bool idle() const { return hit_processing_idle(f_) && f_.tuple_queue_head->next == nullptr; }

  void hand_off(int64_t p) {
    progress_dots(p + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    if (idle()) {
      scan_threshold_ = f_.score_threshold;
      return;
    }
    // The clock is read around the processing of a batch worth two readings; a small one's
    // moment counts on with the chain time (a short record meets a few random chains in
    // every hand-off period of a genome).
    const bool timed = handed_tuples_ >= kTimedBatchTuples;
    if (timed) add_time(f_, f_.time_chain);
    join_hit_processing(f_);
    scan_threshold_ = f_.score_threshold;
    tuple_list* batch = detach_closed_lists(f_, p);
    handed_tuples_ = unlink_batch(batch);
    if (batch != nullptr) start_hit_processing(batch, sequences(), f_);
    if (timed) add_time(f_, f_.time_align);
  }

  void finish_chunk() {
    progress_dots(L2_ + progress_offset_, progress_total_, f_.query_chunk, f_.dots_printed);
    if (idle()) {
      // Nothing to process: the moment counts on with the chain time, read once the scan
      // ends (a reading per second-file record would cost more than many records' scans).
      f_.tuples.reclaim();
      return;
    }
    // As at a hand-off: timed apart only when the work is worth two readings (a short
    // record meets a random chain or two in many records of the second file).
    const bool timed = handed_tuples_ + queued_tuples() >= kTimedBatchTuples;
    if (timed) add_time(f_, f_.time_chain);
    drain_hit_processing(f_);
    handed_tuples_ = 0;
    flush_tuple_queue(sequences(), f_);
    f_.tuples.reclaim();
    if (timed) add_time(f_, f_.time_align);
  }

  // The tuples of the lists in the queue, up to kTimedBatchTuples.
  int64_t queued_tuples() const {
    int64_t n = 0;
    for (const tuple_list* l = f_.tuple_queue_head->next; l != nullptr; l = l->next) {
      for (const tuple* t = l->tuples; t != nullptr && n < kTimedBatchTuples; t = t->next) ++n;
      if (n >= kTimedBatchTuples) break;
    }
    return n;
  }

  const scan_kind kind_;
  const uint8_t* const query_;
  const int64_t query_length_;    // L, the indexed query chunk
  const int64_t longest_second_;  // the longest chunk this scan may be given
  feature& f_;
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
  bool fold_ = false;           // slots by one fold into [0, M) instead of the mask
  const uint8_t* second_ = nullptr;
  int64_t L2_ = 0;
  int64_t progress_offset_ = 0;
  int64_t progress_total_ = 0;
  int64_t scan_threshold_ = 0;  // the feature's threshold as of the last hand-off (-c 1)
  large_vector<Pos>& last_;     // "last_tuple_pos_with_diag", with the link bit
  // Per 2^kGroupShift slots of last_, a bound at or above their entries: most hits have
  // nothing recent near them, and the groups, small enough to stay in the cache, show it.
  std::vector<Pos>& groups_;
  static constexpr int kGroupShift = 4;
  std::vector<Index>& indexes_;
  bool& last_clean_;
  diagonal_links& links_;  // "last_tuple_ptr_with_diag"
  std::vector<int64_t>& diag_used_;
  int64_t diag_used_count_ = 0;
  const scanned_index* second_index_;
  std::vector<uint64_t>& hits_;
  bool hit_driven_ = false;
  std::optional<window_keys> rolling_;    // the window-by-window loop's keys
  const uint32_t* table_keys_ = nullptr;  // or the chunk's keys, read from scanned_index::keys
  // All ones in the lanes of the 2 delta + 1 diagonals around a hit (nothing_recent_near).
  alignas(16) int32_t near_mask_[16] = {};
  int64_t keys_[kKeyRing][kMaxPatterns];  // by position modulo kKeyRing, then pattern
  pending_hit pending_[kPendingCells];
  int64_t handed_tuples_ = 0;  // of the batch handed over last
  uint64_t pending_head_ = 0;  // next hit to judge
  uint64_t pending_tail_ = 0;  // one past the last hit looked up
};

// The narrow scan keeps 32-bit diagonal entries and a 32-bit index. Ends stored in the
// diagonal table stay within the second-sequence chunk (a -c 1 extension ends inside it
// too), so they fit while 2 * length + 1 does; index positions fit below 2^32 - 1.
bool narrow_scan(int64_t query_length, int64_t longest_second_chunk) {
  return longest_second_chunk < (int64_t{1} << 30) && query_length < (int64_t{1} << 32) - 1;
}

// The longest chunk of `set`, found once per set for the scans on feature f: many short
// records scan the same second file, and a walk over its chunks per record would cost more
// than their scans.
int64_t longest_chunk(const sequence_set& set, feature& f) {
  scan_tables& t = f.scan_buffers;
  if (t.longest_of != &set || t.longest_chunks != set.nbchunks || t.longest_size != set.size) {
    int64_t longest = 0;
    for (int64_t c = 0; c < set.nbchunks; ++c) longest = std::max(longest, set.chunksize[c]);
    t.longest_of = &set;
    t.longest_chunks = set.nbchunks;
    t.longest_size = set.size;
    t.longest_chunk = longest;
  }
  return t.longest_chunk;
}

template <typename Pos, typename Index>
void assemble_with(const uint8_t* query, int64_t query_length, const sequence_set& second,
                   feature& f, const scanned_index* second_index) {
  scanner<Pos, Index> s(scan_kind::multi_chunk, query, query_length, longest_chunk(second, f), f,
                        second_index);
  s.setup();
  bool scanned_any = false;
  for (int64_t c = s.next_chunk_with_hits(second, 0); c < second.nbchunks;
       c = s.next_chunk_with_hits(second, c + 1)) {
    if (scanned_any) s.reset_diagonals();
    scanned_any = true;
    s.scan_chunk(second.data.data() + second.chunkstart[c], second.chunksize[c],
                 second.chunkstart[c], second.size, c);
  }
  s.finish_dots(second);
  if (second.nbchunks > 0) f.subject_chunk = second.nbchunks - 1;
  s.teardown();
}

// One scan of the query against chunks of the second file taken one at a time, in any
// order: the diagonal tables are reset before every chunk after the first, as Assemble does,
// so a chunk gives the same tuple lists whichever chunks this scan took before.
template <typename Pos, typename Index>
class chunk_scan_with : public chunk_scan {
 public:
  chunk_scan_with(const uint8_t* query, int64_t query_length, const sequence_set& second,
                  feature& f, const scanned_index* second_index)
      : second_(second),
        s_(scan_kind::multi_chunk, query, query_length, longest_chunk(second, f), f, second_index) {
    s_.setup();
  }
  ~chunk_scan_with() override { s_.teardown(); }

  void scan(int64_t c) override {
    if (scanned_any_) s_.reset_diagonals();
    scanned_any_ = true;
    s_.scan_chunk(second_.data.data() + second_.chunkstart[c], second_.chunksize[c],
                  second_.chunkstart[c], second_.size, c);
  }

 private:
  const sequence_set& second_;
  scanner<Pos, Index> s_;
  bool scanned_any_ = false;
};

template <typename Pos, typename Index>
void self_scan_with(scan_kind kind, const uint8_t* query, const uint8_t* chunk, int64_t length,
                    feature& f) {
  scanner<Pos, Index> s(kind, query, length, length, f);
  s.setup();
  s.scan_chunk(chunk, length, 0, length, 0);
  s.teardown();
}

void self_scan(scan_kind kind, const uint8_t* query, const uint8_t* chunk, int64_t length,
               feature& f) {
  if (narrow_scan(length, length)) {
    self_scan_with<int32_t, key_index>(kind, query, chunk, length, f);
  } else {
    self_scan_with<int64_t, wide_key_index>(kind, query, chunk, length, f);
  }
}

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

void Assemble(const uint8_t* query, int64_t query_length, const sequence_set& second, feature& f,
              const scanned_index* second_index) {
  if (narrow_scan(query_length, longest_chunk(second, f))) {
    assemble_with<int32_t, key_index>(query, query_length, second, f, second_index);
  } else {
    assemble_with<int64_t, wide_key_index>(query, query_length, second, f, second_index);
  }
}

std::unique_ptr<chunk_scan> start_chunk_scan(const uint8_t* query, int64_t query_length,
                                             const sequence_set& second, feature& f,
                                             const scanned_index* second_index) {
  if (narrow_scan(query_length, longest_chunk(second, f))) {
    return std::make_unique<chunk_scan_with<int32_t, key_index>>(query, query_length, second, f,
                                                                 second_index);
  }
  return std::make_unique<chunk_scan_with<int64_t, wide_key_index>>(query, query_length, second, f,
                                                                    second_index);
}

void reverse_self_scan(const uint8_t* query_rev, const uint8_t* chunk, int64_t length, feature& f) {
  self_scan(scan_kind::reverse_self, query_rev, chunk, length, f);
}

void forward_self_scan(const uint8_t* chunk, int64_t length, feature& f) {
  self_scan(scan_kind::forward_self, chunk, chunk, length, f);
}

}  // namespace velk
