// -O as a print cap: every output (each -d mode, -F, the dot plot) shows at most this many
// alignments of the sorted list. -O's other meaning, the raise of a record's score threshold
// when a score class overflows, lives in hits/output_limit.
#pragma once

#include <cstdint>

#include "base/parameters.h"
#include "hits/records.h"

namespace velk {

// How many alignments an output shows at most.
inline int64_t print_cap() { return params().gv_output_limit; }

// Calls visit(ma, i) for the first print_cap() alignments of the list from `head`, i counting
// from 0.
template <typename Visit>
void for_each_printed(const MA* head, Visit&& visit) {
  const int64_t cap = print_cap();
  int64_t i = 0;
  for (const MA* ma = head; ma != nullptr && i < cap; ma = ma->next, ++i) visit(*ma, i);
}

}  // namespace velk
