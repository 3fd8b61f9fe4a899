// Post-processing: joins neighbouring alignments of one strand worker's list that follow
// one another on both sequences on nearby diagonals, in windows of growing size.
#pragma once

#include <cstdint>

#include "group/avl_tree.h"
#include "hits/records.h"
#include "hits/work_counts.h"

namespace velk {

struct feature;
struct list_MA;

// The grouping's own state: the current window, the window queue (first, last) and the
// diagonal tree. Each pass resets it; a feature keeps one so that the tree's path stack is
// allocated once (grouping_state_of). Thread rule: used by one strand worker at a time.
struct grouping_state {
  int32_t window_size = 0;
  int32_t window_position = 0;  // second-sequence position the window has passed
  list_MA* group_queue_head = nullptr;
  list_MA* group_queue_tail = nullptr;
  avl_tree grouping_tree;
};

// The feature's grouping state, made at its first grouping.
grouping_state& grouping_state_of(feature& f);

// Groups `alignments` (not empty), whose tuples come from `tuples`, counting "grouping
// tests", "align. linked" and "align. postpros" in `counts`; `second_set_size` is the total
// size of the second sequence set. Does nothing but end the list when -w is not above 1.
void group_alignments(grouping_state& state, ma_list& alignments, tuple_pool& tuples,
                      work_counts& counts, int64_t second_set_size);

// The same on the feature's list, state and counts.
void group_alignments(feature& f, int64_t second_set_size);

}  // namespace velk
