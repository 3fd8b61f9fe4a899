// The key index of the scanned (second) file: for each pattern and key, the starts of every
// window of the file with that key, as offsets into the file's data, in increasing order.
// Windows lie within one record, as the scan reads them; no key is left out.
//
// A query chunk whose seed hits are few next to the length of the second file gets its hits
// from here instead of looking up every window of the file (hits/hit_detection.h).
//
// Thread rule: built by the main thread before the search; read-only afterwards.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/large_table.h"
#include "sequence/fasta.h"

namespace velk {

struct scanned_index {
  struct pattern_index {
    large_vector<uint32_t> first;   // 2^weight + 1 offsets into starts
    large_vector<uint32_t> starts;  // window starts by key, each key's in increasing order
  };
  std::vector<pattern_index> patterns;  // one per pattern of gv_seeds; empty: not built

  bool built() const { return !patterns.empty(); }

  // The window starts with key `key` of pattern i.
  std::pair<const uint32_t*, const uint32_t*> lookup(int64_t i, int64_t key) const {
    const pattern_index& p = patterns[static_cast<std::size_t>(i)];
    return {p.starts.data() + p.first[key], p.starts.data() + p.first[key + 1]};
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

}  // namespace velk
