/*
 * Per-code lookup tables for letters, bases and complements, constant except for the seed flags,
 * which one function masks for lowercase and another restores.
 */
#include "sequence/nucleotide.h"

namespace velk {

const char code_letter[kCodeCount] = {'A', 'C', 'G', 'T', 'R', 'Y', 'N', 'U', 'K', 'W', 'S',
                                      'M', 'V', 'H', 'D', 'B', 'a', 'c', 'g', 't', 'r', 'y',
                                      'n', 'u', 'k', 'w', 's', 'm', 'v', 'h', 'd', 'b'};

const uint8_t code_base[kCodeCount] = {0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// Complementing twice returns the same code except for U: 7 gives 0 (A), which gives 3 (T).
const uint8_t code_complement[kCodeCount] = {3,  2,  1,  0,  5,  4,  6,  0,  11, 9,  10,
                                             8,  15, 14, 13, 12, 19, 18, 17, 16, 21, 20,
                                             22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

namespace {
constexpr uint8_t kBuiltinUnseedable[kCodeCount] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
}  // namespace

// Must start equal to kBuiltinUnseedable, which reset copies back. R, Y and U stay seedable
// through their code_base values.
uint8_t code_unseedable[kCodeCount] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                       0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

// Only sets flags, so repeating it is harmless and uppercase codes keep theirs.
void mask_lowercase_codes() {
  for (int c = 16; c < kCodeCount; ++c) code_unseedable[c] = 1;
}

void reset_unseedable_codes() {
  for (int c = 0; c < kCodeCount; ++c) code_unseedable[c] = kBuiltinUnseedable[c];
}

}  // namespace velk
