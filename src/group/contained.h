// --drop-contained: a strand's alignments that repeat homology a higher-scoring alignment
// already covers (the pieces a join left beside the joined alignment, typically).
#pragma once

#include <cstdint>

#include "hits/records.h"

namespace velk {

// The joint rule's allowance with --split-joins: the parts of a cut join leave a few to a few
// tens of bases between them. On four 1 Mb long-block pairs at 15 %, 60 leaves 35 lines inside
// longer ones where 20 leaves 43, for at most 1e-4 of sensitivity; the straddling pieces it
// drops would otherwise be 2 to 5 % of the lines.
constexpr int64_t kSplitJointGap = 60;
// The joint rule's nearness: at least this many diagonals, since what it drops is covered on
// both sequences anyway, and the rebuilt path of a long alignment may run a few tens of
// diagonals beside its anchors (tandem copies, shifted indels).
constexpr int64_t kJointDelta = 30;

// Drops (and frees) every alignment X of the list for which an alignment Y of the same
// second-file chunk exists that outranks it (a higher score, or the same score and earlier
// in the list), contains it on both sequences (Y.q_start <= X.q_start, X.q_end <= Y.q_end,
// the same on the second sequence), and runs near it: at least half of X's anchor bases
// (the bases of its tuple chain) lie within `delta` diagonals of Y's path. Y's path is its
// tuples' diagonals along its tuples and, between two tuples (or a tuple and an end), any
// diagonal of the rectangle between them, where the rebuilt columns may run. Every record of
// the list belongs to one strand and one first-file chunk. Keeps the others in their order
// and updates the list; returns the number dropped.
//
// With `joint_gap` >= 0, an alignment is also dropped when the outranking alignments that
// overlap it on both sequences and that are not dropped themselves (tried from the best
// down) together cover it on each sequence except at most `joint_gap` bases, with at least
// half of its anchor bases within max(`delta`, kJointDelta) diagonals of their paths: the
// pieces that straddle the place where --split-joins cut a joined alignment in two. A
// negative `joint_gap` keeps the single-container rule alone.
int64_t drop_contained(ma_list& list, tuple_pool& pool, int64_t delta, int64_t joint_gap = -1);

}  // namespace velk
