/*
 * Checks the numbers that decide when two seed hits belong together: a waiting-time bound rho,
 * then a half-width delta computed from that rho and the spread of a random walk. Worked examples
 * fix both values, and the fast random walk is compared bit for bit with a slow reference kept
 * here. The remaining tests cover the cap on rho, which ends the process, and small numeric
 * helpers. The word-probability tests read their results from the shared statistics(), so each
 * must call computeWordMutationProbabilities before looking at the table.
 */
#include "stats/hit_criterion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace velk {
namespace {

struct criterion_case {
  int64_t k;
  int64_t mutation, indel, alpha;  // percent, as given with -m, -i, -a
  // Expected results; delta is a half-width, so the window it stands for has 2 * delta + 1 cells.
  int64_t rho, delta;
};

TEST(HitCriterion, RhoAndDeltaOfWorkedExamples) {
  const std::vector<criterion_case> cases = {
      {9, 25, 8, 5, 135, 6},   // defaults
      {9, 10, 8, 5, 36, 3},    // -m 10
      {9, 25, 8, 1, 204, 10},  // -a 1
      {9, 0, 8, 5, 10, 2},     // -m 0: rho = k + 1; half-width 1 holds only 0.914
      {9, 25, 0, 5, 135, 0},   // -i 0: the diagonal never moves
      {0, 25, 8, 5, 1, 1},     // a single '@': delta cannot grow beyond rho
  };
  for (const criterion_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "k " << c.k << " -m " << c.mutation << " -i " << c.indel << " -a " << c.alpha);
    // Percentages become fractions here, and the mutation rate is turned into a match probability:
    // -m 25 gives 0.75. The rho computed here, not the expected one, goes on to compute_delta, so
    // a wrong rho can make both checks fail.
    const int64_t rho = waiting_time_distrib_2(c.k, 1.0 - c.mutation / 100.0, c.alpha / 100.0);
    EXPECT_EQ(rho, c.rho);
    EXPECT_EQ(compute_delta(rho, c.indel / 100.0, c.alpha / 100.0), c.delta);
  }
}

// The window sums behind delta = 6 for the defaults.
TEST(HitCriterion, RandomWalkWindowsOfDefaults) {
  const std::vector<double> f = randomwalk_probability_of_pos3(135, 0.08);
  ASSERT_EQ(f.size(), 271u);
  // Index 135 is a net displacement of zero, so window(h) is the chance of ending at most h away
  // from the start.
  auto window = [&](int64_t h) {
    double s = 0;
    for (int64_t x = 135 - h; x <= 135 + h; ++x) s += f[x];
    return s;
  };
  // With alpha at 5 % the window must hold 0.95: half-width 5 falls short and 6 is the first to
  // reach it.
  EXPECT_NEAR(window(5), 0.90716, 1e-5);
  EXPECT_NEAR(window(6), 0.95226, 1e-5);
  EXPECT_NEAR(window(135), 1.0, 1e-12);
}

// The full convolution over all 2n + 1 cells, for every bit of n, as the reference.
std::vector<double> plain_random_walk(int64_t n, double q) {
  const size_t cells = static_cast<size_t>(2 * n + 1);
  std::vector<double> u(cells, 0.0), f(cells, 0.0), t(cells);
  // f starts as the distribution after no step, all mass in cell 0, which is neutral under
  // convolution. Setting u[0] to u[2] needs at least three cells, so n must be 1 or more.
  f[0] = 1.0;
  u[0] = q * 0.5;
  u[1] = 1.0 - q;
  u[2] = q * 0.5;
  auto convolve = [&](const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t x = 0; x < cells; ++x) {
      double s = 0.0;
      // The order of the additions matters: floating-point sums depend on it, and the result is
      // compared by its bits.
      for (size_t y = 0; y <= x; ++y) s += a[x - y] * b[y];
      t[x] = s;
    }
  };
  // u holds the walk of 1, 2, 4, ... steps and f collects those whose bit is set: 135 = 128 + 4 +
  // 2 + 1. A walk of s steps fills cells 0 to 2s, so no u that enters f has lost mass at the end
  // of the array; only the last squaring may, and it is not used.
  for (int64_t bits = n; bits != 0; bits >>= 1) {
    if (bits & 1) {
      convolve(f, u);
      std::swap(f, t);
    }
    convolve(u, u);
    std::swap(u, t);
  }
  return f;
}

TEST(HitCriterion, RandomWalkIsBitIdenticalToFullConvolution) {
  // The lengths mix single bits (1, 2, 8), all bits set (3, 7, 511) and mixed patterns; q = 0
  // never moves and q = 1 never stays, which leaves many cells exactly zero.
  for (int64_t n : {1, 2, 3, 7, 8, 135, 204, 511, 1000}) {
    for (double q : {0.0, 0.08, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " q " << q);
      const std::vector<double> fast = randomwalk_probability_of_pos3(n, q);
      const std::vector<double> plain = plain_random_walk(n, q);
      ASSERT_EQ(fast.size(), plain.size());
      EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)), 0);
    }
  }
}

TEST(HitCriterion, RandomWalkOfNoStep) {
  const std::vector<double> f = randomwalk_probability_of_pos3(0, 0.08);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], 1.0);
}

TEST(HitCriterion, RhoIsCappedWithStatisticsError) {
  const char* expected =
      "^\\* Error : \"rho cannot be computed: no seed hit is expected within 32768 positions "
      "\\(try a lighter seed with -p, or a lower -m\\)\\\\n\" \n$";
  // -m 99 with the default seeds: the waiting time is astronomically long.
  EXPECT_EXIT(waiting_time_distrib_2(9, 0.01, 0.05), testing::ExitedWithCode(1), expected);
  // p = 0 never gives a hit at all.
  EXPECT_EXIT(waiting_time_distrib_2(9, 0.0, 0.05), testing::ExitedWithCode(1), expected);
}

TEST(HitCriterion, RhoJustBelowTheCap) {
  // -m 60 with k = 9 waits some 19 000 positions: still accepted.
  const int64_t rho = waiting_time_distrib_2(9, 0.4, 0.05);
  // A hit has probability 0.4^9, about 0.00026, per position. The lower bound makes sure that the
  // case really lies in the upper part of the accepted range.
  EXPECT_GT(rho, 10000);
  EXPECT_LE(rho, kMaxRho);
}

TEST(HitCriterion, PowerBySquaring) {
  EXPECT_EQ(power_by_squaring(2.0, 10), 1024.0);
  EXPECT_EQ(power_by_squaring(0.3, 0), 1.0);
  EXPECT_EQ(power_by_squaring(-3.0, 3), -27.0);
  EXPECT_DOUBLE_EQ(power_by_squaring(0.75, 9), std::pow(0.75, 9));
}

// The minus sign counts as a column, so -5 takes 2 and the smallest int64_t, whose negation does
// not fit the type, takes 19 digits plus the sign.
TEST(HitCriterion, DecimalWidth) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 1},
      {7, 1},
      {10, 2},
      {-5, 2},
      {-100, 4},
      {999, 3},
      {std::numeric_limits<int64_t>::max(), 19},
      {std::numeric_limits<int64_t>::min(), 20},
  };
  for (const auto& [v, width] : cases) EXPECT_EQ(decimal_width(v), width) << v;
}

TEST(HitCriterion, WordProbabilitiesAreProductsOfFrequencies) {
  int64_t first[64] = {};
  int64_t second[64] = {};
  first[0] = 3;    // AAA
  first[63] = 1;   // TTT
  // With A, C, G, T as 0 to 3, the index is 16 * 1 + 4 * 2 + 3 = 27.
  second[27] = 2;  // CGT
  second[0] = 2;
  computeWordMutationProbabilities(first, second);
  ASSERT_EQ(statistics().word_probabilities.rows(), 64);
  ASSERT_EQ(statistics().word_probabilities.cols(), 64);
  // Rows belong to the first counts and columns to the second, each divided by its own total of 4:
  // 3/4 * 2/4 = 0.375.
  EXPECT_DOUBLE_EQ(statistics().word_probabilities[0][27], 0.75 * 0.5);
  EXPECT_DOUBLE_EQ(statistics().word_probabilities[63][0], 0.25 * 0.5);
  EXPECT_EQ(statistics().word_probabilities[1][27], 0.0);
  double total = 0;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) total += statistics().word_probabilities[r][c];
  EXPECT_DOUBLE_EQ(total, 1.0);
}

TEST(HitCriterion, WordProbabilitiesWithoutTrinucleotideAreUniform) {
  int64_t empty[64] = {};
  int64_t some[64] = {};
  some[5] = 10;
  // One empty side is enough to make the whole table uniform, whichever side it is; a plain
  // product would put all the mass in row or column 5. 1/4096 is a power of two, so exact
  // comparison is possible.
  for (bool first_empty : {true, false}) {
    computeWordMutationProbabilities(first_empty ? empty : some, first_empty ? some : empty);
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) ASSERT_EQ(statistics().word_probabilities[r][c], 1.0 / 4096.0);
  }
}

}  // namespace
}  // namespace velk
