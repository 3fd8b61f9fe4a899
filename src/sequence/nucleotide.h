// Nucleotide codes: one byte 0..31 per sequence letter, the letter's position in
// "ACGTRYNUKWSMVHDB" followed by "acgtrynukwsmvhdb". code + 16 is the lowercase form.
#pragma once

#include <array>
#include <cstdint>

#include "base/codes.h"  // is_scored_code, base_class

namespace velk {

inline constexpr int kCodeCount = 32;
inline constexpr char kAlphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// The printable letter of each code.
extern const char code_letter[kCodeCount];
// The 2-bit base of each code (A 0, C 1, G 2, T 3; R as A, Y as C, U as T, others 0).
extern const uint8_t code_base[kCodeCount];
// The code of the complementary letter, in the same case.
extern const uint8_t code_complement[kCodeCount];
// 1 when the letter may not take part in a seed. The lowercase half is set by -l before
// any index is built (main thread only); read-only afterwards.
extern uint8_t code_unseedable[kCodeCount];

namespace detail {
constexpr std::array<int8_t, 256> make_letter_codes() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = 0; c < kCodeCount; ++c) t[static_cast<unsigned char>(kAlphabet[c])] = c;
  return t;
}
}  // namespace detail

// The code of a byte, or -1 when the byte is not one of the 32 alphabet letters.
inline constexpr std::array<int8_t, 256> letter_code = detail::make_letter_codes();

// Marks the 16 lowercase codes as unseedable (-l).
void mask_lowercase_codes();
// Restores the built-in seedable flags (tests).
void reset_unseedable_codes();

// The 6-bit triplet code of three 2-bit bases, the first in the high bits.
constexpr int triplet_code(int b1, int b2, int b3) { return 16 * b1 + 4 * b2 + b3; }

}  // namespace velk
