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

#include "sequence/fasta.h"

namespace velk {

struct feature;

// Replaces each alignment of the feature's list that is cut or trimmed by its parts, in
// place and in order, each with the score of its columns and a tuple chain of its gap-free
// runs (so that the statistics and the display rebuild exactly these columns); the others
// stay as they are. `query` is the query chunk on the feature's strand, `second` the second
// set. The feature's score_threshold must be the final one. Returns the number of alignments
// changed.
int64_t split_joins(feature& f, const uint8_t* query, const sequence_set& second);

}  // namespace velk
