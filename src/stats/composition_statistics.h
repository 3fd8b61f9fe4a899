// The composition statistics of a run: base frequencies, pair probabilities and the
// trinucleotide background, read through statistics().
//
// Thread rule: computed once by the main thread from the counts of the two files
// (computeNucleotideFrequencies, computePairProbabilities, computeWordMutationProbabilities)
// before the workers start, through mutable_statistics(); read-only afterwards.
#pragma once

#include "base/direct_table.h"

namespace velk {

struct composition_statistics {
  // Row 0: base frequencies of the first file, row 1: of the second file (A, C, G, T).
  double nucleotide_frequencies[2][4] = {};
  // p[i][j] = row0[i] * row1[j].
  double pair_probabilities[4][4] = {};
  // 64 x 64 background probabilities of (first-file, second-file) trinucleotide pairs.
  direct_table<double> word_probabilities;
};

const composition_statistics& statistics();
// The one writable access: the three computations above, and tests.
composition_statistics& mutable_statistics();

// Where the two accessors find the object; nothing else can reach it.
class statistics_store {
  static composition_statistics current_;
  friend const composition_statistics& statistics();
  friend composition_statistics& mutable_statistics();
};

inline const composition_statistics& statistics() { return statistics_store::current_; }
inline composition_statistics& mutable_statistics() { return statistics_store::current_; }

}  // namespace velk
