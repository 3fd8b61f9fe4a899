// Small numeric helpers and constants shared by several stages; one definition each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velk {

// |v| for the 64-bit values of scores, costs and shifts (never called with INT64_MIN).
constexpr int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Minus infinity of every banded score table, and the score of a forbidden self pair. Far
// enough from the 64-bit limit that adding gap costs to it never overflows.
inline constexpr int64_t kMinusInfinity = -1056964608;

// ln 2, to turn natural logarithms into bits.
inline constexpr double kLn2 = 0.6931471805599453;

// The largest value a 32-bit option or table entry holds.
inline constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The cache line of the processors velk is built for. Fields that two threads write, each its
// own, are kept this far apart, so that the threads do not pass one line back and forth.
inline constexpr std::size_t kCacheLine = 64;

}  // namespace velk
