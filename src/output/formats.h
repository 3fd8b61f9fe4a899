// The output modes (-d): positions (0), positions with the printed alignment and its
// statistics (1), blast-like tabular (2), light tabular (3), BED (4), PSL (5), PAF (6) and
// MAF (7). With -F, modes 2, 4 and 5 are written as BLAST tabular, BED6+ and BLAT's PSL.
#pragma once

#include "hits/records.h"
#include "sequence/fasta.h"

namespace velk {

// Prints the header of the mode and at most -O records of the list from `head`, on the
// output stream. `first` is the query set (with data_rev), `second` the scanned set.
void print_alignments(const MA* head, const sequence_set& first, const sequence_set& second);

}  // namespace velk
