// The scan's own state, kept from one query chunk to the next so that each short record does
// not allocate, fault in and free its tables anew: the diagonal tables and their group
// bounds, the links, the query's indexes and the index source's hits (hits/hit_judge.h,
// hits/hit_sources.h). A feature holds one (feature::scan_buffers); a test may build one
// alone.
//
// Thread rule: only the scan running on the feature uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/large_table.h"
#include "hits/diagonal_links.h"
#include "seed/key_index.h"

namespace velk {

struct scan_tables {
  large_vector<int32_t> diagonals32;  // the diagonal table of the narrow scan
  large_vector<int64_t> diagonals64;  // ... and of the wide one
  // For each group of 16 slots of the diagonal table, a bound at or above its entries
  // (hits/hit_judge.h), by table width.
  std::vector<int32_t> groups32;
  std::vector<int64_t> groups64;
  std::vector<int64_t> diagonals_used;
  // True while every entry of the table is "nothing": a scan that could undo all it wrote
  // leaves it so, and the next chunk of the same size need not clear it.
  bool diagonals32_clean = false;
  bool diagonals64_clean = false;
  std::vector<uint64_t> sparse_hits;     // the seed hits of index_hits (hits/hit_sources.h)
  std::vector<uint64_t> sparse_scratch;  // and the space to sort them
  // The current (or last) scan takes its hits from sparse_hits, listed from the second
  // file's index.
  bool hits_from_index = false;
  diagonal_links links;              // the scan's links, empty between scans
  std::vector<key_index> indexes32;  // the query indexes of the narrow scan, when small
  std::vector<wide_key_index> indexes64;
  std::vector<packed_key_index> indexes_packed;  // instead of indexes32 where they fit
  // The longest chunk of the second set last scanned, and what identifies that set.
  const void* longest_of = nullptr;
  int64_t longest_chunks = -1;
  int64_t longest_size = -1;
  int64_t longest_chunk = 0;
};

}  // namespace velk
