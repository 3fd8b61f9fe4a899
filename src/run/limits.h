// Bounds on the work and the memory of a run, checked before the search starts, and the
// thread resources of the process.
#pragma once

#include "sequence/fasta.h"

namespace velk {

// Caps the address space the threads reserve: a few malloc arenas instead of one per thread
// (each reserves 64 MB), and 2 MB thread stacks instead of the stack limit (often 8 MB).
// Called at start-up, before any thread is created.
void limit_thread_resources();

// Refuses -W / -w that need more than kMaxGroupingPasses passes over each run of alignments.
void check_grouping_passes();

// Refuses seed patterns whose key tables are out of proportion to the first-file records
// searched (all, or the one -S selects), or so light that random hits chain without end
// (every hit kept until the end of the scan).
void check_seed_work(const sequence_set& first, const sequence_set& second);

inline constexpr int64_t kMaxGroupingPasses = 65536;

}  // namespace velk
