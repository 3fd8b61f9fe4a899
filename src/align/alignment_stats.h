// The statistics pass of an MA: mismatches by codon position, transitions and
// transversions, gap columns and openings, and the trinucleotide tables of the filter.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/direct_table.h"

namespace velk {

struct MA;

// The four trinucleotide tables a statistics pass adds to: a strand's filter tables, or
// those of a thread that computes the statistics of some of its records.
struct triplet_tables {
  int64_t* count1;               // triplet_count1
  int64_t* count2;               // triplet_count2
  int64_t* match;                // triplet_match
  direct_table<int64_t>* pairs;  // triplet_pairs, 64 x 64
  // Bit c of word r set when pairs[r][c] is above 0: an alignment meets a few hundred of the
  // 4 096 pairs at most, and the filter clears and reads only those.
  uint64_t* pairs_met;
};

// The tables themselves: the filter clears them per alignment and reads the entropy and the
// mutual information from them. A feature keeps one set (made at its first filter), each
// helping thread of the filter one of its own.
struct filter_tables {
  // Every pair at 0, as pairs_met says: from then on only the cells it marks are cleared.
  filter_tables() { std::fill_n(triplet_pairs.data(), 64 * 64, 0); }

  int64_t triplet_count1[64] = {};
  int64_t triplet_count2[64] = {};
  int64_t triplet_match[64] = {};
  direct_table<int64_t> triplet_pairs = int_directtable<int64_t>(64, 64);
  uint64_t pairs_met[64] = {};

  triplet_tables view() {
    return {triplet_count1, triplet_count2, triplet_match, &triplet_pairs, pairs_met};
  }
};

// Adds the statistics of `ma` to its statistics fields and to the triplet tables (the caller
// clears both first). `first` is the query chunk on the MA's strand, `second` the
// second-file chunk of the MA. Returns 0.
int alignment_stats_MA(const uint8_t* first, const uint8_t* second, MA& ma,
                       const triplet_tables& tables);

}  // namespace velk
