// Hit detection: indexes the query chunk, takes the seed hits of each second-sequence chunk
// from a source (window by window, listed ahead by a helper, or from the second file's index:
// hits/hit_sources.h), has the judge apply the hit criterion and chain them into tuple lists
// (hits/hit_judge.h), which hit processing turns into MA records on the feature's alignment
// list.
//
// Thread rule: the scan runs in the strand worker's thread. Every 16 384 positions it hands
// the lists that lie more than rho + delta + 1 bases behind the scan to hit processing, a job
// of the thread pool (at most one per feature at a time, more with hit_pool). The scan decides at
// the hand-off which lists are handed over and detaches them from the queue, so the two threads
// never share a list and the result does not depend on thread timing. A link to a tuple of a
// handed-over list is never followed again; the scan treats it as no link. The hand-off itself, the
// join and the flush are in hits/hand_off.h.
#pragma once

#include <cstdint>
#include <memory>

#include "sequence/fasta.h"

namespace velk {

struct feature;

struct scanned_index;

// Multi-chunk scan: the feature's query chunk against every chunk of `second`. With the
// index of `second` (built, or nullptr), a query chunk with few seed hits gets them from it
// instead of from a look-up of every window; the result is the same.
void Assemble(const uint8_t* query, int64_t query_length, const sequence_set& second, feature& f,
              const scanned_index* second_index = nullptr);

// The multi-chunk scan taken apart, so that several can share the second file's chunks:
// the constructor indexes the query (as Assemble's setup), scan(c) scans chunk c as Assemble
// would, whatever chunks this object scanned before, and the destructor frees the tables.
class chunk_scan {
 public:
  virtual ~chunk_scan() = default;
  virtual void scan(int64_t c) = 0;
};
std::unique_ptr<chunk_scan> start_chunk_scan(const uint8_t* query, int64_t query_length,
                                             const sequence_set& second, feature& f,
                                             const scanned_index* second_index = nullptr);

// Single file of one chunk, reverse strand: the reverse complement against the chunk.
void reverse_self_scan(const uint8_t* query_rev, const uint8_t* chunk, int64_t length, feature& f);

// Single file of one chunk, forward strand: the chunk against itself (-T applies).
void forward_self_scan(const uint8_t* chunk, int64_t length, feature& f);

}  // namespace velk
