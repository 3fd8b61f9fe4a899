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

// The background of the random sequence: the first two bases drawn with `start`, each later
// one with the row `next[4 * a + b]` of the two bases a, b before it (second order: the
// neighbour bias of real genomes, dinucleotides and codons, makes more chance alignments
// than their base frequencies alone). The weights of a row need not sum to 1.
struct base_model {
  double start[4];
  double next[16][4];
};

// Bases drawn one by one with the frequencies freq.
inline base_model independent_bases(const double freq[4]) {
  base_model m{};
  for (int y = 0; y < 4; ++y) {
    m.start[y] = freq[y];
    for (int x = 0; x < 16; ++x) m.next[x][y] = freq[y];
  }
  return m;
}

// Bases that follow each other as in a sequence with the base frequencies freq and the
// triplet counts triplets[16 * a + 4 * b + c]. A pseudo-count of 4 per row, spread as freq,
// keeps a row of a pair seldom or never seen near freq.
inline base_model neighbour_bases(const double freq[4], const int64_t triplets[64]) {
  base_model m{};
  for (int y = 0; y < 4; ++y) {
    m.start[y] = freq[y];
    for (int x = 0; x < 16; ++x) {
      m.next[x][y] = static_cast<double>(triplets[4 * x + y]) + 4.0 * freq[y];
    }
  }
  return m;
}

// n random base codes (0 to 3: A, C, G, T) drawn with the model.
inline std::vector<uint8_t> random_bases(random_bits& r, const base_model& model, int64_t n) {
  std::vector<uint8_t> s(static_cast<std::size_t>(n));
  double cumulative[17][4];  // rows 0 to 15 after two bases, row 16 for the first two
  for (int x = 0; x < 17; ++x) {
    const double* w = x < 16 ? model.next[x] : model.start;
    cumulative[x][0] = w[0];
    for (int y = 1; y < 4; ++y) cumulative[x][y] = cumulative[x][y - 1] + w[y];
  }
  int before = -1;  // the two bases before, 4 * a + b, once there are two
  for (std::size_t k = 0; k < s.size(); ++k) {
    const double* c = cumulative[before < 0 ? 16 : before];
    const double u = r.unit() * c[3];
    const int b = u < c[0] ? 0 : u < c[1] ? 1 : u < c[2] ? 2 : 3;
    s[k] = static_cast<uint8_t>(b);
    before = k == 0 ? -1 : 4 * s[k - 1] + b;
  }
  return s;
}

}  // namespace velk
