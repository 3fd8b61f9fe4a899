// The run report printed on standard error after the alignments.
#pragma once

#include <cstdint>
#include <vector>

#include "hits/feature.h"
#include "sequence/fasta.h"

namespace velk {

// One block of the report: a query worker's forward and reverse strands.
// Each sums the counts of its strand over the chunks of the block.
struct report_block {
  work_counts forward;
  work_counts reverse;
};

// Adds the counters and times of `from` into `to` and clears them in `from`, so that the
// feature's next chunk is counted on its own.
void move_counts(feature& from, work_counts& to);

// Adds the counters and times of `from` into the feature `to`.
void add_counts(const work_counts& from, feature& to);

// Adds `from` into `to`.
void add_counts(const work_counts& from, work_counts& to);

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
