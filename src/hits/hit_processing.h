// Hit processing: turns one tuple list (a chain of tuples) into zero or more MA records,
// scoring tuples and links, resolving overlaps and extending every surviving run.
#pragma once

#include <cstdint>

#include "hits/extension.h"
#include "hits/records.h"

namespace velk {

struct hit_state;

// The two sequences of a scan: the query chunk (on the scan's strand) and the current
// second-sequence chunk. `self` in the forward self-comparison scan.
struct scan_sequences {
  const uint8_t* query;
  int64_t query_length;  // L
  const uint8_t* second;
  int64_t second_length;  // L2
  bool self;
};

// Processes one list of the tuple queue; the MA records go to the hit state's alignment
// list. Tuples left over stay in the list for the caller to free. The hit state's
// vector_tables are loaded from the score table at their first use (a link alignment or a
// diagonal walk) after their last reset (each batch and each flush resets them).
void process_tuple_list(tuple_list* list, const scan_sequences& seq, hit_state& h);

// Entropy in bits of the trinucleotides starting at start .. start + length - 3 of seq
// (N counts as A). Trinucleotides that would reach past seq_length are left out.
double Entropy(const uint8_t* seq, int64_t seq_length, int64_t start, int64_t length);

}  // namespace velk
