// The index of one seed pattern over one query chunk: for each key, the end positions
// (exclusive ends of the windows) of all windows with that key, in increasing order.
//
// Two forms hold the same ranges, and the scan reads them the same way (lookup, entry_of,
// for_each_key). The dense form has an offset for every key (2^weight + 1): it suits a chunk
// long enough to fill a good part of the key space, while that table stays within
// direct_table_fits. Any other chunk gets the sparse form, in memory proportional to the
// chunk whatever the weight: the stored positions with their keys, grouped into buckets by
// a hash of the key and sorted by key within a bucket, and one offset per bucket (four
// buckets per window, at most 2^22).
//
// The blocked form (asked for by gv_blocked_index) is the dense one in a third of the
// memory or less: an offset per block of 32 keys and, per key, one byte, its start's offset
// within the block. A look-up reads the byte where the dense form reads its offset, and the
// block's offset (4 bytes per 32 keys) with it, so it costs about as much. The keys are
// mixed (an odd multiplier modulo 2^weight) before they are blocked: keys alike share a
// composition, and blocked as they come, the A/T-rich ones of a genome at 60 % A+T would
// fill a block several times over. A key that still starts 255 or more positions into its
// block (after a repeat's key) has the byte 255 and its start in a short sorted list.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/large_table.h"

namespace velk {

enum class index_form { automatic, dense, sparse, blocked };

// The dense form may take this many offsets whatever the chunk, and this many per base of the
// chunk beyond that.
inline constexpr int64_t kDirectTableFreeEntries = int64_t{1} << 24;
inline constexpr int64_t kDirectTableEntriesPerBase = 4;

// Whether a chunk of `length` bases gets the dense form of a pattern of `weight` bits: when its
// table stays within the bounds above and the chunk is at least an eighth of the key count
// (a shorter chunk would pay more to clear the offsets than to scan).
bool direct_table_fits(int64_t weight, int64_t length);

// Test-only: the form CreateKeyList builds when asked for index_form::automatic; automatic
// (the default) chooses by direct_table_fits. Set before any index is built, never during
// a search.
extern index_form gv_forced_index_form;

// T holds positions and offsets: 32 bits when the chunk is shorter than 2^32 - 1 bases.
template <typename T>
struct basic_key_index {
  // The stored positions: dense form, those of key k are listcompress[first[k]] ..
  // listcompress[first[k + 1] - 1]; sparse form, those of bucket b are listcompress[buckets[b]]
  // .. listcompress[buckets[b + 1] - 1], with their keys at the same offsets of `keys`.
  large_vector<T> listcompress;  // total + 1 window end positions (the last one unused)
  large_vector<T> first;         // dense form: 2^weight + 1 offsets; empty in the sparse form
  large_vector<T> buckets;       // sparse form: 2^bucket_bits + 1 offsets
  large_vector<uint32_t> keys;   // sparse form: the key of every stored position
  // Blocked form, by mixed key m = mixed(k): blocks[b] is where the positions of mixed keys
  // 32 b .. 32 b + 31 start (2^weight / 32 + 1 offsets), within[m] how far that of m lies
  // after its block's.
  large_vector<T> blocks;
  large_vector<uint8_t> within;
  std::vector<int64_t> overflow_keys;  // the mixed keys with the byte kOverflow, increasing
  std::vector<T> overflow_starts;      // and their starts
  int bucket_shift = 64;               // 64 - bucket_bits
  int64_t total = 0;                   // stored positions

  // Buckets of at most this many positions are searched in turn, longer ones by halves.
  static constexpr std::ptrdiff_t kLinearBucket = 8;
  static constexpr int kBlockShift = 5;
  static constexpr int64_t kBlockKeys = int64_t{1} << kBlockShift;
  static constexpr uint64_t kKeyMixer = 0x9E3779B97F4A7C15ull;
  static constexpr uint8_t kOverflow = 255;

  // The blocked form's order of the keys (a permutation of 0 .. 2^weight - 1).
  int64_t mixed(int64_t key) const {
    return static_cast<int64_t>((static_cast<uint64_t>(key) * kKeyMixer) & (within.size() - 1));
  }

  // A table with a slot for every key: the dense or the blocked form.
  bool dense() const { return !first.empty() || !blocks.empty(); }

  uint64_t bucket_of(int64_t key) const {
    return (static_cast<uint64_t>(key) * kKeyMixer) >> bucket_shift;
  }

  // The positions of `key` (a key of the pattern), first and one past the last.
  [[gnu::always_inline]] std::pair<const T*, const T*> lookup(int64_t key) const {
    const T* base = listcompress.data();
    if (!first.empty()) return {base + first[key], base + first[key + 1]};
    if (!blocks.empty()) {
      const auto [from, to] = blocked_range(key);
      return {base + from, base + to};
    }
    const uint64_t b = bucket_of(key);
    const uint32_t* data = keys.data();
    const uint32_t* from = data + buckets[b];
    const uint32_t* to = data + buckets[b + 1];
    const auto k = static_cast<uint32_t>(key);
    if (to - from > kLinearBucket) {
      // A frequent key may share the bucket.
      const auto [lo, hi] = std::equal_range(from, to, k);
      return {base + (lo - data), base + (hi - data)};
    }
    while (from != to && *from < k) ++from;
    const uint32_t* end = from;
    while (end != to && *end == k) ++end;
    return {base + (from - data), base + (end - data)};
  }

  // The offsets of the first position of `key` and one past its last, in the blocked form.
  [[gnu::always_inline]] std::pair<T, T> blocked_range(int64_t key) const {
    const int64_t m = mixed(key);
    const int64_t b = m >> kBlockShift;
    const T end =
        (m & (kBlockKeys - 1)) == kBlockKeys - 1 ? blocks[b + 1] : blocked_start(b, m + 1);
    return {blocked_start(b, m), end};
  }

  // The start of mixed key m, of block b, in the blocked form.
  [[gnu::always_inline]] T blocked_start(int64_t b, int64_t m) const {
    const uint8_t offset = within[m];
    if (offset != kOverflow) [[likely]]
      return static_cast<T>(blocks[b] + offset);
    const auto at = std::lower_bound(overflow_keys.begin(), overflow_keys.end(), m);
    return overflow_starts[static_cast<std::size_t>(at - overflow_keys.begin())];
  }

  // Asks for what lookup(key) reads first to be brought into the cache.
  [[gnu::always_inline]] void prefetch(int64_t key) const {
    __builtin_prefetch(entry_of(key));
    if (!blocks.empty()) __builtin_prefetch(&blocks[mixed(key) >> kBlockShift]);
  }

  // Where lookup(key) reads first, for a prefetch.
  const void* entry_of(int64_t key) const {
    if (!first.empty()) return &first[key];
    if (!blocks.empty()) return &within[mixed(key)];
    return &buckets[bucket_of(key)];
  }

  // Calls visit(key, begin, end) for every key with positions, [begin, end) its range of
  // listcompress, in an order of keys that depends on the form.
  template <typename Visit>
  void for_each_key(const Visit& visit) const {
    if (!first.empty()) {
      for (std::size_t k = 0; k + 1 < first.size(); ++k) {
        if (first[k] != first[k + 1]) visit(static_cast<int64_t>(k), first[k], first[k + 1]);
      }
      return;
    }
    if (!blocks.empty()) {
      for (int64_t k = 0; k < static_cast<int64_t>(within.size()); ++k) {
        const auto [from, to] = blocked_range(k);
        if (from != to) visit(k, from, to);
      }
      return;
    }
    const auto stored = static_cast<std::size_t>(total);
    for (std::size_t i = 0; i < stored;) {
      std::size_t j = i + 1;
      while (j < stored && keys[j] == keys[i]) ++j;
      visit(static_cast<int64_t>(keys[i]), static_cast<T>(i), static_cast<T>(j));
      i = j;
    }
  }

  // The stored position at offset i of listcompress.
  T position(std::size_t i) const { return listcompress[i]; }

  // The bytes the index holds.
  std::size_t bytes() const {
    return listcompress.capacity() * sizeof(T) + first.capacity() * sizeof(T) +
           buckets.capacity() * sizeof(T) + keys.capacity() * sizeof(uint32_t) +
           blocks.capacity() * sizeof(T) + within.capacity() +
           overflow_keys.capacity() * sizeof(int64_t) + overflow_starts.capacity() * sizeof(T);
  }
};

using key_index = basic_key_index<uint32_t>;
using wide_key_index = basic_key_index<int64_t>;

// The blocked form of a chunk shorter than 2^24 bases with its positions in 3 bytes instead
// of 4: the positions are most of the index (4 bytes per window, against a byte per key for
// the blocks), and a position read is one unaligned 4-byte load and a mask. `table` holds
// the blocks, the bytes and the overflow list; its own position array stays empty.
struct packed_key_index {
  static_assert(std::endian::native == std::endian::little, "a position is its low 3 bytes");
  static constexpr int kPositionBytes = 3;
  static constexpr int64_t kLongestChunk = (int64_t{1} << 24) - 1;

  // The position stored at `at`: the array has a byte to spare past the last position.
  static uint32_t read(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v & 0xFFFFFFu;
  }

  // The positions of a range, as the scan reads them.
  struct iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = uint32_t;

    const uint8_t* at = nullptr;

    uint32_t operator*() const { return read(at); }
    iterator& operator++() {
      at += kPositionBytes;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      at += kPositionBytes;
      return before;
    }
    bool operator==(const iterator&) const = default;
    // Where the position lies, for a prefetch.
    operator const void*() const { return at; }
  };

  large_vector<uint8_t> positions;  // kPositionBytes per stored position, and one byte more
  key_index table;
  int64_t total = 0;  // stored positions

  bool dense() const { return true; }

  [[gnu::always_inline]] std::pair<iterator, iterator> lookup(int64_t key) const {
    const auto [from, to] = table.blocked_range(key);
    const uint8_t* base = positions.data();
    return {iterator{base + std::size_t{from} * kPositionBytes},
            iterator{base + std::size_t{to} * kPositionBytes}};
  }
  [[gnu::always_inline]] void prefetch(int64_t key) const { table.prefetch(key); }
  uint32_t position(std::size_t i) const { return read(positions.data() + i * kPositionBytes); }
  const void* entry_of(int64_t key) const { return table.entry_of(key); }
  template <typename Visit>
  void for_each_key(const Visit& visit) const {
    table.for_each_key(visit);
  }
  std::size_t bytes() const { return positions.capacity() + table.bytes(); }
};

// Whether every pattern's index of a chunk of `length` bases is the packed blocked one: under
// gv_blocked_index, for a chunk shorter than packed_key_index::kLongestChunk whose patterns
// all get the blocked form, unless a test forces a form.
bool packed_index_fits(int64_t length);

// Builds the index of pattern `pattern` (of gv_seeds) over query[0 .. length). Leaves out
// low-complexity keys and, with -t, over-represented keys, adding the number of trimmed
// keys to nb_keys_removed. With index_form::automatic the form is the dense one when
// direct_table_fits (the blocked one instead under gv_blocked_index); a pattern of fewer
// than 12 bits asked for the blocked form gets the dense one. A key_index needs
// length < 2^32 - 1.
template <typename T>
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   basic_key_index<T>& index, index_form form = index_form::automatic);
// The same for the packed form, for a chunk where packed_index_fits.
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   packed_key_index& index);

}  // namespace velk
