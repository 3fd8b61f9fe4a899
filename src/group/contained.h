// --drop-contained: a strand's alignments that repeat homology a higher-scoring alignment
// already covers (the pieces a join left beside the joined alignment, typically).
#pragma once

#include <cstdint>

#include "hits/records.h"

namespace velk {

// Drops (and frees) every alignment X of the list for which an alignment Y of the same
// second-file chunk exists that outranks it (a higher score, or the same score and earlier
// in the list), contains it on both sequences (Y.q_start <= X.q_start, X.q_end <= Y.q_end,
// the same on the second sequence), and runs near it: at least half of X's anchor bases
// (the bases of its tuple chain) lie within `delta` diagonals of Y's path. Y's path is its
// tuples' diagonals along its tuples and, between two tuples (or a tuple and an end), any
// diagonal of the rectangle between them, where the rebuilt columns may run. Every record of the
// list belongs to one strand and one first-file chunk. Keeps the others in their order and updates
// the list; returns the number dropped.
int64_t drop_contained(ma_list& list, tuple_pool& pool, int64_t delta);

}  // namespace velk
