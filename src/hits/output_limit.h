// The output limit (-O) per feature: candidate scores are counted by bit length, and a
// class holding more than -O candidates raises the feature's score threshold above it.
#pragma once

#include <cstdint>

namespace velk {

struct feature;

// Bit length of v: 0 for v <= 0, otherwise the number of binary digits.
int64_t score_bit_length(int64_t v);

// Records one candidate score; may raise f.score_threshold (with its two messages).
void record_candidate_score(feature& f, int64_t score);

}  // namespace velk
