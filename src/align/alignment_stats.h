// The statistics pass of an MA: mismatches by codon position, transitions and
// transversions, gap columns and openings, and the trinucleotide tables of the feature.
#pragma once

#include <cstdint>

#include "base/direct_table.h"

namespace velk {

struct MA;
struct feature;

// The four trinucleotide tables a statistics pass adds to: a feature's, or those of a thread
// that computes the statistics of some of its records.
struct triplet_tables {
  int64_t* count1;               // triplet_count1
  int64_t* count2;               // triplet_count2
  int64_t* match;                // triplet_match
  direct_table<int64_t>* pairs;  // triplet_pairs, 64 x 64
};

triplet_tables triplet_tables_of(feature& f);

// Adds the statistics of `ma` to its statistics fields and to the feature's triplet tables
// (the caller clears both first). `first` is the query chunk on the MA's strand, `second`
// the second-file chunk of the MA. Returns 0.
int alignment_stats_MA(const uint8_t* first, const uint8_t* second, MA& ma, feature& f);
// The same pass into other tables.
int alignment_stats_MA(const uint8_t* first, const uint8_t* second, MA& ma,
                       const triplet_tables& tables);

}  // namespace velk
