// Random sequence for the calibration of the E-values: the same numbers on every platform
// and every run, so that a calibrated run gives the same bytes each time.
#pragma once

#include <cstdint>
#include <vector>

namespace velk {

// splitmix64: small, fast, and the same numbers on every platform.
struct random_bits {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // The generator of random pair `pair` of a sample seeded with `seed`.
  static random_bits of_pair(uint64_t seed, uint64_t pair) {
    return random_bits{seed + pair * 0x632be59bd9b4e019ULL};
  }
};

// n random base codes (0 to 3: A, C, G, T) drawn with the frequencies freq (their sum need
// not be 1).
inline std::vector<uint8_t> random_bases(random_bits& r, const double freq[4], int64_t n) {
  std::vector<uint8_t> s(static_cast<std::size_t>(n));
  const double c0 = freq[0], c1 = c0 + freq[1], c2 = c1 + freq[2], all = c2 + freq[3];
  for (uint8_t& b : s) {
    const double u = r.unit() * all;
    b = u < c0 ? 0 : u < c1 ? 1 : u < c2 ? 2 : 3;
  }
  return s;
}

}  // namespace velk
