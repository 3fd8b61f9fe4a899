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

// Both banded extensions of a chain of one tuple, found before its list is processed.
struct extensions_ahead {
  bool known = false;
  extension_state left, right;
};

// True when the chain of `list` is one tuple whose run is extended at once on both sides:
// those extensions depend on the tuple alone, and may be found ahead.
bool extends_alone(tuple_list* list, const scan_sequences& seq, hit_state& h);

// The extensions of lists a and b, side by side, where both extend alone (known false in
// both otherwise, or when the vectors cannot take them).
void extend_ahead(tuple_list* a, tuple_list* b, const scan_sequences& seq, hit_state& h,
                  extensions_ahead& ea, extensions_ahead& eb);

// Processes one list of the tuple queue; the MA records go to the hit state's alignment
// list. Tuples left over stay in the list for the caller to free. The hit state's
// vector_tables are loaded from the score table at their first use (a link alignment or a
// diagonal walk) after their last reset (each batch and each flush resets them).
// `ahead`, from extend_ahead on this list, takes the place of its extensions.
void process_tuple_list(tuple_list* list, const scan_sequences& seq, hit_state& h,
                        const extensions_ahead* ahead = nullptr);

// Entropy in bits of the trinucleotides starting at start .. start + length - 3 of seq
// (N counts as A). Trinucleotides that would reach past seq_length are left out.
double Entropy(const uint8_t* seq, int64_t seq_length, int64_t start, int64_t length);

}  // namespace velk
