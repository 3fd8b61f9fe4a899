// The private work context of one strand worker.
//
// Two per query worker: query worker k uses feature 2k for the forward strand and
// 2k + 1 for the reverse strand, chunk after chunk. Thread rule: a feature is touched by
// one thread at a time: the query worker while no strand worker of its own runs, then the
// strand worker, and, between a hand-off and the scan's wait for that batch, the hit
// processing of the batch (a job of the thread pool, hits/hand_off.h). That job writes
// only: the lists handed to it and their tuples, the released-tuple list of `tuples`
// (through release), the alignment list (alignments and its MA records), MAcount,
// score_threshold, the contents of buffer01, vector_tables, nb_align_tested and
// nb_align_detected. It reads diagonal_offset, reverse, query_chunk and subject_chunk, which
// the scan leaves alone meanwhile; the scan reads score_threshold only after a wait (at a
// hand-off or the start of a chunk). The jobs of hit_pool work on features of their own,
// which the scan reads only once it has waited.
//
// Some of what a feature holds is a context a stage can hold alone, so that a test builds
// only that: the counters and times (work_counts, hits/work_counts.h), the scan's tables
// (scan_tables, hits/scan_tables.h), the grouping's state (grouping_state,
// group/grouping.h) and the filter's trinucleotide tables (filter_tables,
// align/alignment_stats.h). The last two belong to stages above this one, so the feature
// holds them by pointer and their stages make them at first use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/direct_table.h"
#include "base/large_table.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "hits/hand_off.h"
#include "hits/records.h"
#include "hits/scan_tables.h"
#include "hits/vector_bands.h"
#include "hits/work_counts.h"
#include "seed/key_index.h"

namespace velk {

struct filter_tables;
struct grouping_state;

inline constexpr int64_t kBuffer01Size = 4194304;

// The counts are those of the chunk in progress; the query worker moves them into the report
// block of the chunk (run/report.h).
struct feature : work_counts {
  const uint8_t* query_data = nullptr;  // query chunk on this feature's strand
  int64_t query_length = 0;
  int64_t reverse = 0;          // 0 forward, 1 reverse complement
  int64_t diagonal_offset = 0;  // added to the diagonals of the tuples in the queue
  // Banded-extension work buffer, kBuffer01Size + 1 entries. Left uninitialised: every call
  // writes what it reads.
  std::unique_ptr<int64_t[]> buffer01;
  // The 32-bit score tables of the vector link alignments and walks, loaded at their first
  // use in a batch.
  vector_scores vector_tables;
  int64_t dots_printed = 1;
  // Candidate scores of the current chunk by bit length: cleared per chunk, so that what
  // -O keeps from a chunk does not depend on which chunks the same worker took before.
  // From here to the tuple queue: fields the hit-processing thread writes or reads for each
  // candidate, on lines of their own.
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

  pool_job strand_job;                   // the strand worker on this feature, when a job
  hit_processing_thread hit_processing;  // of the current scan
  // Hit-processing jobs the scan may keep in flight: above 1, batches may go to hit_pool.
  // Before the scan as many threads index the query's patterns beside it, after it they
  // filter its alignments beside the strand worker; 0 (tests) keeps one hit-processing job
  // but does both on the strand worker alone.
  int64_t hit_threads = 1;
  // Helper jobs that list the scan's seed hits ahead of it (0 or 1).
  int64_t scan_helpers = 0;
  hit_processing_pool hit_pool;

  // The reading of the clock of the thread the strand worker runs on that the next time span
  // starts from.
  int64_t timer_base = 0;
  // Set when timer_base was read just before the scan starts (by the strand searched just
  // before on the same thread): the scan starts from it instead of reading the clock again.
  bool timer_set = false;

  // The grouping's window, queue and tree (group/grouping.h), made at its first use.
  grouping_state* grouping = nullptr;

  // The trinucleotide tables of the filter (align/alignment_stats.h), made at its first use.
  filter_tables* filter = nullptr;

  tuple_pool tuples;  // every tuple of this feature's scans and alignments
  scan_tables scan_buffers;
};

// Allocates a feature with its large buffers (once per run) and stores it in `*place`.
void InitFeature(feature** place);

// Per-chunk preparation by the query worker, before the strand worker starts.
void prepare_feature(feature& f, const uint8_t* query_data, int64_t query_length, int64_t reverse,
                     int64_t query_chunk, int64_t score_threshold);

// Reads the CPU-time clock of the calling thread, in microseconds.
inline int64_t cpu_time_microseconds() { return thread_cpu_microseconds(); }

}  // namespace velk
