// The index of one seed pattern over one query chunk: for each key, the end positions
// (exclusive ends of the windows) of all windows with that key, in increasing order.
//
// Two forms hold the same ranges. The dense form has an offset for every key (2^weight + 1)
// and suits chunks long enough to fill a good part of the key space. A short chunk would pay
// more to clear those offsets than to scan, so it gets the sparse form: only the keys that
// occur, in an open-addressing table.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/large_table.h"

namespace velk {

enum class index_form { automatic, dense, sparse };

// T holds positions and offsets: 32 bits when the chunk is shorter than 2^32 - 1 bases.
template <typename T>
struct basic_key_index {
  // Dense form: the positions of key k are listcompress[first[k]] .. listcompress[first[k + 1]
  // - 1]. `first` is empty in the sparse form.
  large_vector<T> first;         // 2^weight + 1 offsets
  large_vector<T> listcompress;  // total + 1 window end positions (the last one unused)
  // Sparse form: the keys with positions; cell key -1 is free.
  struct cell {
    int64_t key;
    T begin, end;  // the key's range of listcompress
  };
  std::vector<cell> cells;
  std::vector<uint32_t> used;  // the cells in use, in the order their keys first occur
  int cell_shift = 64;         // 64 - log2(cells.size())
  int64_t total = 0;           // stored positions

  bool dense() const { return !first.empty(); }

  uint64_t home(int64_t key) const {
    return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> cell_shift;
  }

  // The positions of `key` (a key of the pattern), first and one past the last.
  std::pair<const T*, const T*> lookup(int64_t key) const {
    const T* base = listcompress.data();
    if (dense()) return {base + first[key], base + first[key + 1]};
    const uint64_t mask = cells.size() - 1;
    for (uint64_t i = home(key);; i = (i + 1) & mask) {
      const cell& c = cells[i];
      if (c.key == key) return {base + c.begin, base + c.end};
      if (c.key < 0) return {base, base};
    }
  }

  // Where lookup(key) reads first, for a prefetch.
  const void* entry_of(int64_t key) const {
    return dense() ? static_cast<const void*>(&first[key])
                   : static_cast<const void*>(&cells[home(key)]);
  }
};

using key_index = basic_key_index<uint32_t>;
using wide_key_index = basic_key_index<int64_t>;

// Builds the index of pattern `pattern` (of gv_seeds) over query[0 .. length). Leaves out
// low-complexity keys and, with -t, over-represented keys, adding the number of trimmed
// keys to nb_keys_removed. With index_form::automatic a chunk shorter than an eighth of the
// key count gets the sparse form. A key_index needs length < 2^32 - 1.
template <typename T>
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   basic_key_index<T>& index, index_form form = index_form::automatic);

}  // namespace velk
