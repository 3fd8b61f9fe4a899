// The key index of the scanned (second) file: for each pattern and key, the starts of every
// window of the file with that key, as offsets into the file's data, in increasing order.
// Windows lie within one record, as the scan reads them; no key is left out.
//
// A query chunk whose seed hits are few next to the length of the second file gets its hits
// from here instead of looking up every window of the file (hits/hit_detection.h).
//
// Apart from it, the keys of every window in file order: a second file that many query
// chunks scan is then read key by key instead of each scan gathering the keys again.
//
// Thread rule: built by the main thread before the search; read-only afterwards.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/large_table.h"
#include "base/prefetch.h"
#include "sequence/fasta.h"

namespace velk {

struct scanned_index {
  struct pattern_index {
    large_vector<uint32_t> first;   // 2^weight + 1 offsets into starts
    large_vector<uint32_t> starts;  // window starts by key, each key's in increasing order
  };
  std::vector<pattern_index> patterns;  // one per pattern of gv_seeds; empty: not built

  // patterns_of_keys (gv_seeds.count) keys per offset into the file's data: those of the
  // window starting there, pattern by pattern; kNoWindowKey where the window has no key, as
  // the scan reads it. Empty: not built.
  static constexpr uint32_t kNoWindowKey = UINT32_MAX;
  large_vector<uint32_t> keys;
  std::size_t patterns_of_keys = 0;

  bool built() const { return !patterns.empty(); }
  bool keys_built() const { return !keys.empty(); }

  // The keys of the window at `offset` in the file's data, then those of the windows after it.
  const uint32_t* keys_at(int64_t offset) const {
    return keys.data() + offset * static_cast<int64_t>(patterns_of_keys);
  }

  // The window starts with key `key` of pattern i.
  std::pair<const uint32_t*, const uint32_t*> lookup(int64_t i, int64_t key) const {
    const pattern_index& p = patterns[static_cast<std::size_t>(i)];
    return {p.starts.data() + p.first[key], p.starts.data() + p.first[key + 1]};
  }

  // Asks for the window starts with key `key` of pattern i to be brought into the cache:
  // a record's keys lie all over the file, and each would otherwise wait for memory.
  void prefetch(int64_t i, int64_t key) const {
    const pattern_index& p = patterns[static_cast<std::size_t>(i)];
    const uint32_t from = p.first[key];
    const uint32_t to = p.first[key + 1];
    if (from == to) return;
    prefetch_line(p.starts.data() + from);
    prefetch_line(p.starts.data() + to - 1);
  }

  // The number of windows with key `key` of pattern i.
  int64_t count(int64_t i, int64_t key) const {
    const pattern_index& p = patterns[static_cast<std::size_t>(i)];
    return static_cast<int64_t>(p.first[key + 1]) - static_cast<int64_t>(p.first[key]);
  }
};

// True when the index of `second` can be built for the patterns of gv_seeds: offsets fit in
// 32 bits and every pattern's key table stays small.
bool scanned_index_fits(const sequence_set& second);

// Builds the index of every pattern of gv_seeds over `second` (which must fit). False, with
// `out` left empty, when the memory for it is not to be had: the search does without.
bool build_scanned_index(const sequence_set& second, scanned_index& out);

// True when the window keys of `second` take at most 16 bytes per base of its data and 1 GiB.
bool window_keys_fit(const sequence_set& second);

// Fills out.keys for the patterns of gv_seeds over `second`. False, with out.keys left
// empty, when the memory for it is not to be had: every scan then gathers its own keys.
bool build_window_keys(const sequence_set& second, scanned_index& out);

}  // namespace velk
