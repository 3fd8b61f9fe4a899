// The hand-off of closed tuple lists from the scan to the hit-processing thread, the join
// of that thread, and the flush of the queue at the end of a second-sequence chunk.
//
// Thread rule: every function here is called by the scanning thread. The scan chooses the
// lists at the hand-off and detaches them from the queue before the thread starts, so the
// thread owns its batch alone: it processes and frees those lists, appends MA records to
// the feature's alignment list and updates MAcount and score_threshold, releases tuples to
// the feature's pool, and counts "# align. tested". The scan touches none of that until it
// joins the thread, which it does before the next hand-off and before the flush.
#pragma once

#include <cstdint>

#include "hits/hit_processing.h"
#include "hits/records.h"

namespace velk {

struct feature;

// Takes out of the feature's queue the lists that the hit-processing thread may process:
// between the head and the tail, those whose every tuple ends more than rho + delta + 1
// bases before `scan_position`. The walk stops at the fifth list that is still open. The
// lists come back chained by `next`, in queue order (null when there are none).
tuple_list* detach_closed_lists(feature& f, int64_t scan_position);

// Starts the feature's hit-processing thread on `batch` (which must not be null).
void start_hit_processing(tuple_list* batch, const scan_sequences& seq, feature& f);

// Joins the feature's hit-processing thread, if one runs, and makes the tuples it released
// available to the scan again.
void join_hit_processing(feature& f);

// Processes every list left in the queue in the calling thread and removes it.
void flush_tuple_queue(const scan_sequences& seq, feature& f);

}  // namespace velk
