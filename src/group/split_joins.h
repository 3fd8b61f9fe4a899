// --split-joins: no reported alignment runs through unrelated sequence. Each alignment is
// walked column by column, as the statistics pass rebuilds it; where its score falls more
// than twice the X-drop (-X) below the best it has reached, it is cut at that best, and
// each part is trimmed to its best-scoring start and end, and further to the shortest ends
// that score within a match's score less one of them. Two parts that pass the score
// threshold stay one alignment where the stretch between them, aligned afresh, is an indel
// or weak similarity rather than unrelated sequence (see stays_joined). So a join across a
// stretch that a score drop would have ended, or an extension run past the end of the
// similarity, becomes what the drop leaves, and homology stays whole.
#pragma once

#include <cstdint>

#include "hits/records.h"
#include "sequence/fasta.h"

namespace velk {

// Replaces each alignment of `alignments` that is cut or trimmed by its parts, in
// place and in order, each with the score of its columns and a tuple chain of its gap-free
// runs (so that the statistics and the display rebuild exactly these columns); the others
// stay as they are; the parts' tuples come from `tuples`, to which the replaced alignments'
// tuples go back. `score_threshold` must be the final one: parts that pass it may be
// rejoined. `query` is the query chunk on the list's strand, `second` the second set.
// Returns the number of alignments changed.
int64_t split_joins(ma_list& alignments, tuple_pool& tuples, int64_t score_threshold,
                    const uint8_t* query, const sequence_set& second);

}  // namespace velk
