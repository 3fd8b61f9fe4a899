// What hit processing works on: the tuples and the tuple queue of one strand's scan, the
// alignment list its records go to, the score threshold with the candidate counts that -O
// raises it by, the extension buffer and score tables, and the chunk fields every record is
// stamped with. A feature holds one (feature::hits); each slot of a hit-processing pool
// holds one of its own; a test may build one alone and run process_tuple_list on it.
//
// Thread rule: the scan owns it, except what a batch handed over writes (hits/hand_off.h):
// the lists of the batch and their tuples, the released-tuple list of `tuples` (through
// release), the alignment list and its MA records, MAcount, score_threshold, the contents of
// buffer01 and vector_tables, and the two alignment counts of `counts`. The batch reads
// diagonal_offset, reverse, query_chunk and subject_chunk, which the scan leaves alone
// meanwhile; the scan reads score_threshold only after a wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/numeric.h"
#include "hits/records.h"
#include "hits/vector_bands.h"
#include "hits/work_counts.h"

namespace velk {

inline constexpr int64_t kBuffer01Size = 4194304;

struct hit_state {
  // Counts "# align. tested" and "detected" and the time of batches into `counts`.
  explicit hit_state(work_counts& counts) : counts(counts) {}
  hit_state(const hit_state&) = delete;
  hit_state& operator=(const hit_state&) = delete;

  // Gives buffer01 its kBuffer01Size + 1 entries (once per run).
  void allocate_buffer();

  work_counts& counts;
  int64_t reverse = 0;          // 0 forward, 1 reverse complement
  int64_t diagonal_offset = 0;  // added to the diagonals of the tuples in the queue
  // Banded-extension work buffer. Left uninitialised: every call writes what it reads.
  std::unique_ptr<int64_t[]> buffer01;
  // The 32-bit score tables of the vector link alignments and walks, loaded at their first
  // use in a batch.
  vector_scores vector_tables;
  // Candidate scores of the current chunk by bit length: cleared per chunk, so that what
  // -O keeps from a chunk does not depend on which chunks the same worker took before.
  // From here to the tuple queue: fields a batch writes or reads for each candidate, on
  // lines of their own.
  alignas(kCacheLine) int64_t MAcount[64] = {};

  int64_t score_threshold = 0;  // an alignment must score above it
  // When set, the output limit logs the bit length of every candidate here and prints
  // nothing: the run is a guess whose log is checked later (hits/output_limit.h).
  std::vector<uint8_t>* candidate_log = nullptr;

  ma_list alignments;  // owns its records
  // The scan appends to the tuple queue at every new chain.
  alignas(kCacheLine) tuple_list* tuple_queue_head = nullptr;
  tuple_list* tuple_queue_tail = nullptr;
  int64_t subject_chunk = 0;
  int64_t query_chunk = 0;

  tuple_pool tuples;  // every tuple of the scans and alignments
};

}  // namespace velk
