// The run report printed on standard error after the alignments.
#pragma once

#include <cstdint>
#include <vector>

#include "hits/feature.h"
#include "sequence/fasta.h"

namespace velk {

// The work counters and CPU times (microseconds) of one strand, summed over the chunks of
// one report block.
struct strand_totals {
  int64_t time_preproc = 0;
  int64_t time_chain = 0;
  int64_t time_align = 0;
  int64_t time_postproc = 0;
  int64_t nb_keys_removed = 0;
  int64_t nb_single_hits = 0;
  int64_t nb_single_hit_tests = 0;
  int64_t nb_single_hit_extensions = 0;
  int64_t nb_align_tested = 0;
  int64_t nb_chains_built = 0;
  int64_t nb_align_detected = 0;
  int64_t nb_grouping_tests = 0;
  int64_t nb_align_postprocessed = 0;
  int64_t nb_align_linked = 0;
};

// One block of the report: a query worker's forward and reverse strands.
struct report_block {
  strand_totals forward;
  strand_totals reverse;
};

// Adds the counters and times of `from` into `to` and clears them in `from`, so that the
// feature's next chunk is counted on its own.
void move_counts(feature& from, strand_totals& to);

// Adds the counters and times of `from` into the feature `to`.
void add_counts(const strand_totals& from, feature& to);

// Adds `from` into `to`.
void add_counts(const strand_totals& from, strand_totals& to);

struct report_inputs {
  const sequence_set* first;
  const sequence_set* second;
  bool two_files;
  const std::vector<report_block>* blocks;  // one per query worker
  int64_t selected_block;                   // the block that holds the -S chunk (with -S n)
  int64_t real_time;                        // elapsed wall-clock seconds
};

// Header and parameters, then statistics, as the run report prints them.
void print_report(const report_inputs& in);

}  // namespace velk
