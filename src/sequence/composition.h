// Preparations run once on the main thread after the files are read: the reverse
// complement of the first set and the composition adjustment of the score table.
#pragma once

#include "sequence/fasta.h"

namespace velk {

// Fills set.data_rev: every chunk reverse-complemented in place of its forward bytes
// (same chunkstart and chunksize).
int CreateDataReverseComplement(sequence_set& set);

// Takes the base and triplet counts of `composition` (a --first-composition file) in place
// of `first`'s. Ends the process when the file has no A, C, G or T, or lacks a base that
// `first` has: it cannot then be the composition of the whole first file, and its scores
// would be far off. A base that both lack is taken as it is, with a warning.
void take_composition(const sequence_set& composition, sequence_set& first);

// Rescales the A, C, G, T blocks of score_table (both cases, U following T) to
// pair_probabilities. Returns 1 when an entry changed.
int adjust_score_table_to_composition();

}  // namespace velk
