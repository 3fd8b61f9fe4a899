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
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/large_table.h"

namespace velk {

enum class index_form { automatic, dense, sparse };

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
  int bucket_shift = 64;         // 64 - bucket_bits
  int64_t total = 0;             // stored positions

  // Buckets of at most this many positions are searched in turn, longer ones by halves.
  static constexpr std::ptrdiff_t kLinearBucket = 8;

  bool dense() const { return !first.empty(); }

  uint64_t bucket_of(int64_t key) const {
    return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> bucket_shift;
  }

  // The positions of `key` (a key of the pattern), first and one past the last.
  [[gnu::always_inline]] std::pair<const T*, const T*> lookup(int64_t key) const {
    const T* base = listcompress.data();
    if (dense()) return {base + first[key], base + first[key + 1]};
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

  // Where lookup(key) reads first, for a prefetch.
  const void* entry_of(int64_t key) const {
    return dense() ? static_cast<const void*>(&first[key])
                   : static_cast<const void*>(&buckets[bucket_of(key)]);
  }

  // Calls visit(key, begin, end) for every key with positions, [begin, end) its range of
  // listcompress, in an order of keys that depends on the form.
  template <typename Visit>
  void for_each_key(const Visit& visit) const {
    if (dense()) {
      for (std::size_t k = 0; k + 1 < first.size(); ++k) {
        if (first[k] != first[k + 1]) visit(static_cast<int64_t>(k), first[k], first[k + 1]);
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

  // The bytes the index holds.
  std::size_t bytes() const {
    return listcompress.capacity() * sizeof(T) + first.capacity() * sizeof(T) +
           buckets.capacity() * sizeof(T) + keys.capacity() * sizeof(uint32_t);
  }
};

using key_index = basic_key_index<uint32_t>;
using wide_key_index = basic_key_index<int64_t>;

// Builds the index of pattern `pattern` (of gv_seeds) over query[0 .. length). Leaves out
// low-complexity keys and, with -t, over-represented keys, adding the number of trimmed
// keys to nb_keys_removed. With index_form::automatic the form is the dense one when
// direct_table_fits. A key_index needs length < 2^32 - 1.
template <typename T>
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   basic_key_index<T>& index, index_form form = index_form::automatic);

}  // namespace velk
