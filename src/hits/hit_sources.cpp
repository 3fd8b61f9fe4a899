#include "hits/hit_sources.h"

#include <algorithm>
#include <new>

#include "base/diagnostics.h"
#include "base/large_table.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "base/radix_sort.h"

namespace velk {

namespace {

constexpr int64_t kHandOffPeriod = 16384;

// A hit of the index's list, packed so that sorting the words gives the scan's order: the
// window's start in the second file's data, then the pattern, then the query position (the
// order of the key's positions in the query index).
constexpr int kHitPatternShift = 21;
constexpr int kHitStartShift = 26;  // 5 bits of pattern (kMaxPatterns = 32)
constexpr int64_t kSparseQueryLimit = int64_t{1} << kHitPatternShift;  // query positions fit

// The index's list is chosen when its hits are this many times fewer than the windows of the
// second file.
constexpr int64_t kSparseRatio = 16;

// A chunk from this length on may have its hits listed by pool jobs (strand_threads::scan_helpers),
// kListedSegment windows at a time (a divisor of kHandOffPeriod); the query positions must
// fit in 35 bits of a listed hit.
constexpr int64_t kListedFrom = int64_t{1} << 16;
constexpr int64_t kListedSegment = 4096;
constexpr int64_t kListedQueryLimit = int64_t{1} << 35;

// In a self-comparison a key's positions from here on (they increase) would pair the window
// ending at e with its own mirror image or with itself or a tandem copy closer than -T: the
// scan stops there.
bool beyond_self_limit(scan_kind kind, int64_t query_length, int64_t q, int64_t e) {
  return (kind == scan_kind::reverse_self && q >= query_length - e) ||
         (kind == scan_kind::forward_self && q >= e - params().gv_tandem_distance);
}

// The keys of the window at p from the chunk's key table (-1: no key).
void read_table_keys(const uint32_t* table_keys, int64_t p, int64_t* keys) {
  const uint32_t* from = table_keys + p * gv_seeds.count;
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    keys[i] = from[i] == scanned_index::kNoWindowKey ? -1 : static_cast<int64_t>(from[i]);
  }
}

// The keys of the window at p computed one pattern at a time (-1: no key).
void compute_keys(const second_chunk& chunk, int64_t p, int64_t* keys) {
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    int64_t key = -1;
    if (p > chunk.length - gv_seeds.span[i] || !window_key(gv_seeds, i, chunk.bases + p, key)) {
      key = -1;
    }
    keys[i] = key;
  }
}

}  // namespace

// window_hits

template <typename Pos, typename Index>
void window_hits<Pos, Index>::scan(const second_chunk& chunk, hit_judge<Pos>& judge,
                                   hand_off_points& scan) {
  chunk_ = chunk;
  const int64_t L2 = chunk.length;
  if (chunk.table_keys == nullptr && rolling_->usable()) rolling_->start(chunk.bases, L2);
  for (int64_t p = 0; p < std::min(L2, kKeysAhead); ++p) look_up_keys(p);
  for (int64_t p = 0; p < L2; ++p) {
    if (p + kKeysAhead < L2) look_up_keys(p + kKeysAhead);
    if (p + kListsAhead < L2) fetch_lists(p + kListsAhead);
    const int64_t* keys = keys_[p & (kKeyRing - 1)];
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      if (keys[i] >= 0) scan_window(judge, p, i, keys[i]);
    }
    if (p % kHandOffPeriod == 0) {
      pending_.judge_all(judge);
      scan.hand_off(p);
    }
  }
  pending_.judge_all(judge);
}

// The keys of the windows at p (-1: no key), and a prefetch of their index entries. Called
// for p = 0, 1, ... in turn.
template <typename Pos, typename Index>
inline void window_hits<Pos, Index>::look_up_keys(int64_t p) {
  int64_t* keys = keys_[p & (kKeyRing - 1)];
  if (chunk_.table_keys != nullptr) {
    read_table_keys(chunk_.table_keys, p, keys);
  } else if (rolling_->usable()) {
    rolling_->next(keys);
  } else {
    compute_keys(chunk_, p, keys);
  }
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    if (keys[i] >= 0) query_.indexes[i].prefetch(keys[i]);
  }
}

// A prefetch of the first positions of the keys at p.
template <typename Pos, typename Index>
inline void window_hits<Pos, Index>::fetch_lists(int64_t p) {
  const int64_t* keys = keys_[p & (kKeyRing - 1)];
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    if (keys[i] >= 0) __builtin_prefetch(query_.indexes[i].lookup(keys[i]).first);
  }
}

template <typename Pos, typename Index>
inline void window_hits<Pos, Index>::scan_window(hit_judge<Pos>& judge, int64_t p, int64_t i,
                                                 int64_t key) {
  const int64_t span = gv_seeds.span[i];
  const int64_t e = p + span;
  const Index& index = query_.indexes[i];
  auto [q_it, q_end] = index.lookup(key);
  for (; q_it != q_end; ++q_it) {
    const int64_t q = static_cast<int64_t>(*q_it);
    if (beyond_self_limit(query_.kind, query_.length, q, e)) break;
    pending_.add(judge, p, e, q, span);
  }
}

// listed_hits

// At most kRing segments listed ahead of the one judged. A hit is (position in the segment
// << 40 | pattern << 35 | query position).
template <typename Pos, typename Index>
struct listed_hits<Pos, Index>::segments {
  static constexpr int kRing = 8;
  std::vector<uint64_t> hits[kRing];
  std::optional<window_keys> rolling[kRing];  // the keys of a slot's segments
};

template <typename Pos, typename Index>
bool listed_hits<Pos, Index>::suits(int64_t helpers, int64_t length, int64_t query_length) {
  return helpers > 0 && length >= kListedFrom && query_length < kListedQueryLimit;
}

template <typename Pos, typename Index>
int64_t listed_hits<Pos, Index>::scan(const second_chunk& chunk, hit_judge<Pos>& judge,
                                      hand_off_points& scan) {
  chunk_ = chunk;
  segments ring;
  const int64_t count = (chunk.length + kListedSegment - 1) / kListedSegment;
  const int64_t helper_time = ordered_pipeline(
      count, segments::kRing, [&](int64_t k) { list_segment(ring, k); },
      [&](int64_t k) { judge_segment(ring, k, judge, scan); });
  pending_.judge_all(judge);
  return helper_time;
}

// Segment k into its slot, on any thread.
template <typename Pos, typename Index>
void listed_hits<Pos, Index>::list_segment(segments& ring, int64_t k) const {
  const auto slot = static_cast<std::size_t>(k % segments::kRing);
  std::vector<uint64_t>& out = ring.hits[slot];
  out.clear();
  const int64_t L2 = chunk_.length;
  const int64_t first = k * kListedSegment;
  const int64_t end = std::min(first + kListedSegment, L2);
  std::optional<window_keys>& rolling = ring.rolling[slot];
  if (chunk_.table_keys == nullptr && !rolling) rolling.emplace(gv_seeds, 0, gv_seeds.count);
  const bool rolls = chunk_.table_keys == nullptr && rolling->usable();
  if (rolls) rolling->start(chunk_.bases + first, L2 - first);
  int64_t keys[kMaxPatterns];
  try {
    for (int64_t p = first; p < end; ++p) {
      if (chunk_.table_keys != nullptr) {
        read_table_keys(chunk_.table_keys, p, keys);
      } else if (rolls) {
        rolling->next(keys);
      } else {
        compute_keys(chunk_, p, keys);
      }
      for (int64_t i = 0; i < gv_seeds.count; ++i) {
        if (keys[i] < 0) continue;
        const auto head = static_cast<uint64_t>(p - first) << 40 | static_cast<uint64_t>(i) << 35;
        const int64_t e = p + gv_seeds.span[i];
        auto [q_it, q_end] = query_.indexes[static_cast<std::size_t>(i)].lookup(keys[i]);
        for (; q_it != q_end; ++q_it) {
          if (beyond_self_limit(query_.kind, query_.length, static_cast<int64_t>(*q_it), e)) {
            break;
          }
          out.push_back(head | static_cast<uint64_t>(*q_it));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    allocation_error("listed_hits");
  }
}

// Judges the hits of segment k, listed.
template <typename Pos, typename Index>
inline void listed_hits<Pos, Index>::judge_segment(const segments& ring, int64_t k,
                                                   hit_judge<Pos>& judge, hand_off_points& scan) {
  const std::vector<uint64_t>& hits = ring.hits[static_cast<std::size_t>(k % segments::kRing)];
  const int64_t first = k * kListedSegment;
  const auto push = [&](uint64_t word) {
    const int64_t p = first + static_cast<int64_t>(word >> 40);
    const auto i = static_cast<int64_t>((word >> 35) & 31);
    const auto q = static_cast<int64_t>(word & ((uint64_t{1} << 35) - 1));
    const int64_t span = gv_seeds.span[i];
    pending_.add(judge, p, p + span, q, span);
  };
  std::size_t j = 0;
  if (first % kHandOffPeriod == 0) {
    // The hand-off follows the hits of its own window.
    for (; j < hits.size() && (hits[j] >> 40) == 0; ++j) push(hits[j]);
    pending_.judge_all(judge);
    scan.hand_off(first);
  }
  for (; j < hits.size(); ++j) push(hits[j]);
}

// index_hits

template <typename Pos, typename Index>
bool index_hits<Pos, Index>::gather(const scanned_index* second_index) {
  if (second_index == nullptr || !second_index->built()) return false;
  if (query_.length >= kSparseQueryLimit) return false;
  const std::vector<Index>& indexes = query_.indexes;
  // The keys in the order they are listed, as (key + 1) << 32 | offset of the key's first
  // query position, each pattern's followed by the end of its positions (a word below 2^32):
  // the listing fetches the second file's starts of the key a few ahead of the one it lists,
  // which would each wait for memory. The sort's scratch holds them until the sort.
  std::size_t most_keys = 0;  // a key per stored position at most, and an end per pattern
  for (const Index& index : indexes) {
    if (index.dense()) return false;
    most_keys += static_cast<std::size_t>(index.total) + 1;
  }
  std::vector<uint64_t>& order = scratch_;
  checked_resize(order, most_keys, "sparse_hits");
  std::size_t keys = 0;
  int64_t hits = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(indexes.size()); ++i) {
    const Index& index = indexes[static_cast<std::size_t>(i)];
    index.for_each_key([&](int64_t key, auto begin, auto end) {
      hits += static_cast<int64_t>(end - begin) * second_index->count(i, key);
      order[keys++] = static_cast<uint64_t>(key + 1) << 32 | static_cast<uint64_t>(begin);
    });
    order[keys++] = static_cast<uint64_t>(index.total);
  }
  int64_t windows = 0;
  for (const auto& p : second_index->patterns) windows += static_cast<int64_t>(p.starts.size());
  if (hits * kSparseRatio > windows) return false;
  checked_resize(hits_, static_cast<std::size_t>(hits), "sparse_hits");
  constexpr std::size_t kKeysAhead = 8;
  const auto key_of = [&order](std::size_t k) { return static_cast<int64_t>(order[k] >> 32) - 1; };
  const auto offset_of = [&order](std::size_t k) { return order[k] & 0xffffffffu; };
  std::size_t n = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const auto pattern = static_cast<int64_t>(i);
    std::size_t to = from;
    while ((order[to] >> 32) != 0) ++to;
    for (std::size_t k = from; k < std::min(from + kKeysAhead, to); ++k) {
      second_index->prefetch(pattern, key_of(k));
    }
    const Index& index = indexes[i];
    for (std::size_t k = from; k < to; ++k) {
      if (k + kKeysAhead < to) second_index->prefetch(pattern, key_of(k + kKeysAhead));
      const uint64_t q_begin = offset_of(k);
      const uint64_t q_end = offset_of(k + 1);
      auto [s, s_end] = second_index->lookup(pattern, key_of(k));
      for (; s != s_end; ++s) {
        const uint64_t at = (static_cast<uint64_t>(*s) << kHitStartShift) |
                            (static_cast<uint64_t>(i) << kHitPatternShift);
        for (uint64_t q = q_begin; q != q_end; ++q) hits_[n++] = at | index.position(q);
      }
    }
    from = to + 1;
  }
  radix_sort_words(hits_, scratch_);
  return true;
}

template <typename Pos, typename Index>
int64_t index_hits<Pos, Index>::next_chunk_with_hits(const sequence_set& second,
                                                     int64_t from) const {
  if (from >= second.nbchunks) return from;
  const auto word = static_cast<uint64_t>(second.chunkstart[from]) << kHitStartShift;
  const auto it = std::lower_bound(hits_.begin(), hits_.end(), word);
  if (it == hits_.end()) return second.nbchunks;
  const auto start = static_cast<int64_t>(*it >> kHitStartShift);
  const auto after =
      std::upper_bound(second.chunkstart.begin() + from, second.chunkstart.end(), start);
  return std::max<int64_t>(from, (after - second.chunkstart.begin()) - 1);
}

// The same hits judged in the same order and the same hand-offs as window_hits.
template <typename Pos, typename Index>
void index_hits<Pos, Index>::scan(const second_chunk& chunk, hit_judge<Pos>& judge,
                                  hand_off_points& scan) {
  const int64_t offset = chunk.offset;
  const int64_t L2 = chunk.length;
  const auto begin_word = static_cast<uint64_t>(offset) << kHitStartShift;
  const auto end_word = static_cast<uint64_t>(offset + L2) << kHitStartShift;
  auto it = std::lower_bound(hits_.begin(), hits_.end(), begin_word);
  const auto end = std::lower_bound(it, hits_.end(), end_word);
  const auto judge_word = [&](uint64_t word) __attribute__((always_inline)) {
    const int64_t p = static_cast<int64_t>(word >> kHitStartShift) - offset;
    const auto i = static_cast<int64_t>((word >> kHitPatternShift) & 31);
    const auto q = static_cast<int64_t>(word & (kSparseQueryLimit - 1));
    const int64_t span = gv_seeds.span[i];
    judge.judge(p, p + span, q, span);
  };
  for (int64_t h = 0; h < L2; h += kHandOffPeriod) {
    const uint64_t last_word = begin_word + (static_cast<uint64_t>(h + 1) << kHitStartShift);
    for (; it != end && *it < last_word; ++it) judge_word(*it);
    scan.hand_off(h);
    if (!scan.idle()) continue;
    // Nothing in the queue and no hit before the next one: the hand-offs up to it would do
    // nothing but print the dots, which the next one prints as well.
    const int64_t next_hit = it == end ? L2 : static_cast<int64_t>(*it >> kHitStartShift) - offset;
    const int64_t next_hand_off = (next_hit + kHandOffPeriod - 1) / kHandOffPeriod * kHandOffPeriod;
    h = std::max(h, next_hand_off - kHandOffPeriod);
  }
  for (; it != end; ++it) judge_word(*it);
}

// The narrow scan's entries and index, and the wide one's (narrow_scan).
template class window_hits<int32_t, key_index>;
template class window_hits<int64_t, wide_key_index>;
template class listed_hits<int32_t, key_index>;
template class listed_hits<int64_t, wide_key_index>;
template class index_hits<int32_t, key_index>;
template class index_hits<int64_t, wide_key_index>;
template class window_hits<int32_t, packed_key_index>;
template class listed_hits<int32_t, packed_key_index>;
template class index_hits<int32_t, packed_key_index>;

}  // namespace velk
