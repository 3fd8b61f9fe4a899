// The private work context of one strand worker.
//
// Two per query worker: query worker k uses feature 2k for the forward strand and
// 2k + 1 for the reverse strand, chunk after chunk. Thread rule: a feature is touched by
// one thread at a time: the query worker while no strand worker of its own runs, then the
// strand worker, and, between a hand-off and the scan's wait for that batch, the hit
// processing of the batch (a job of the thread pool, hits/hand_off.h), which writes only what
// hits/hit_state.h names. The jobs of hit_pool work on hit states of their own, which the
// scan reads only once it has waited.
//
// A feature is made of contexts a stage can hold alone, so that a test builds only that: the
// counters and times (work_counts and strand_timer, hits/work_counts.h), the hit processing's
// state (hit_state, hits/hit_state.h), the thread handles (strand_threads, hits/hand_off.h),
// the scan's tables (scan_tables, hits/scan_tables.h), the grouping's state (grouping_state,
// group/grouping.h) and the filter's trinucleotide tables (filter_tables,
// align/alignment_stats.h). The last two belong to stages above this one, so the feature
// holds them by pointer and their stages make them at first use.
#pragma once

#include <cstdint>

#include "base/parallel.h"
#include "hits/hand_off.h"
#include "hits/hit_state.h"
#include "hits/scan_tables.h"
#include "hits/work_counts.h"

namespace velk {

struct filter_tables;
struct grouping_state;

// The counts are those of the chunk in progress; the query worker moves them into the report
// block of the chunk (run/report.h).
struct feature : work_counts {
  const uint8_t* query_data = nullptr;  // query chunk on this feature's strand
  int64_t query_length = 0;
  int64_t dots_printed = 1;

  hit_state hits{*this};  // counts into this feature's counters
  strand_threads threads;
  strand_timer timer;

  // The grouping's window, queue and tree (group/grouping.h), made at its first use.
  grouping_state* grouping = nullptr;

  // The trinucleotide tables of the filter (align/alignment_stats.h), made at its first use.
  filter_tables* filter = nullptr;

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
