// Bounds on the work and the memory of a run, checked before the search starts, and the
// thread resources of the process.
#pragma once

#include <cstdint>

#include "sequence/fasta.h"

namespace velk {

// Caps the address space the threads reserve: one malloc arena per thread of -P `threads`
// (at least 4, at most 32) instead of one per thread started (each reserves 64 MB), and 2 MB
// thread stacks instead of the stack limit (often 8 MB). Called before any thread starts.
void limit_thread_resources(int64_t threads);

// Refuses -W / -w that need more than kMaxGroupingPasses passes over each run of alignments.
void check_grouping_passes();

// Bases of the first-file records the search takes: the one -S selects (when it exists), or
// all of them.
int64_t searched_first_bases(const sequence_set& first);

// Refuses seed patterns so light, for the first-file records searched (all, or the one -S
// selects), that random hits chain without end (every hit kept until the end of the scan)
// or build far more chains than the inputs hold homologies.
void check_seed_work(const sequence_set& first, const sequence_set& second);

inline constexpr int64_t kMaxGroupingPasses = 65536;

}  // namespace velk
