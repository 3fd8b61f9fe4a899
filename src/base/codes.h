// What the score table needs to know of the nucleotide codes (the codes themselves are
// described in sequence/nucleotide.h): which codes are scored, and that U scores like T.
#pragma once

namespace velk {

// Uppercase T and U; code + 16 is the lowercase form.
inline constexpr int kCodeT = 3;
inline constexpr int kCodeU = 7;

// Codes 0..5 and 16..21 (A, C, G, T, R, Y in either case) are scored; the rest ambiguous.
constexpr bool is_scored_code(int code) { return (code & 15) <= 5; }

// The base class of a code, case ignored and U taken as T: U (and u) score exactly like T.
constexpr int base_class(int code) {
  const int c = code & 15;
  return c == kCodeU ? kCodeT : c;
}

}  // namespace velk
