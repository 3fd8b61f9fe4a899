// The statistics pass of an MA: mismatches by codon position, transitions and
// transversions, gap columns and openings, and the trinucleotide tables of the feature.
#pragma once

#include <cstdint>

namespace velk {

struct MA;
struct feature;

// Adds the statistics of `ma` to its statistics fields and to the feature's triplet tables
// (the caller clears both first). `first` is the query chunk on the MA's strand, `second`
// the second-file chunk of the MA. Returns 0.
int alignment_stats_MA(const uint8_t* first, const uint8_t* second, MA& ma, feature& f);

}  // namespace velk
