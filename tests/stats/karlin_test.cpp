#include "stats/karlin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/parameters.h"
#include "support/clean_state.h"

namespace velk {
namespace {

// A regular expression that matches exactly `text` and nothing around it.
std::string exactly(std::string_view text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re + "$";
}

std::string printed(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The A, C, G, T block of score_table with `match` on the diagonal, `mismatch` elsewhere.
void set_block(int64_t match, int64_t mismatch) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) mutable_params().score_table[i][j] = i == j ? match : mismatch;
}

void set_composition(std::vector<int64_t> first, std::vector<int64_t> second) {
  computeNucleotideFrequencies(first.data(), second.data());
  computePairProbabilities();
}

class KarlinTest : public velk_test::clean_state {};

TEST_F(KarlinTest, LambdaAndKOfEqualFrequenciesWithDefaultCosts) {
  set_composition({7, 7, 7, 7}, {1, 1, 1, 1});
  const double lambda = computeLambda();
  EXPECT_EQ(printed(lambda), "0.177582");
  EXPECT_EQ(printed(computeK(lambda)), "0.162138");
}

TEST_F(KarlinTest, FrequenciesAndPairProbabilities) {
  std::vector<int64_t> first = {10, 20, 30, 40};
  std::vector<int64_t> second = {0, 0, 0, 0};
  computeNucleotideFrequencies(first.data(), second.data());
  computePairProbabilities();
  const double row0[4] = {0.1, 0.2, 0.3, 0.4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(statistics().nucleotide_frequencies[0][i], row0[i]);
    // A file without any counted base behaves as one count of each.
    EXPECT_EQ(statistics().nucleotide_frequencies[1][i], 0.25);
    EXPECT_EQ(second[i], 1);
    EXPECT_EQ(first[i], 10 * (i + 1));
    for (int j = 0; j < 4; ++j)
      EXPECT_DOUBLE_EQ(statistics().pair_probabilities[i][j], row0[i] * 0.25);
  }
}

TEST_F(KarlinTest, SingleFileWithoutBasesSharesItsCounts) {
  int64_t counts[4] = {0, 0, 0, 0};
  computeNucleotideFrequencies(counts, counts);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(counts[i], 1);
    EXPECT_EQ(statistics().nucleotide_frequencies[0][i], 0.25);
    EXPECT_EQ(statistics().nucleotide_frequencies[1][i], 0.25);
  }
}

TEST_F(KarlinTest, LambdaErrorWhenExpectedScoreIsNotNegative) {
  const std::string message = exactly(
      "* Error : Lambda value cannot be computed\n Most common reason is a strong AT/GC "
      "sequence bias ...\n Please fix it with the -L option, or change the scoring "
      "system with the -C parameter\n Example : -C 5,-4 \n");
  struct block {
    int64_t match, mismatch;
  };
  // Expected scores +8/16, exactly 0, and negative without any positive score (f(x) never
  // reaches 1 again, so there is no positive root).
  for (const block b : {block{5, -1}, block{3, -1}, block{0, -1}}) {
    SCOPED_TRACE(testing::Message() << b.match << "," << b.mismatch);
    set_composition({1, 1, 1, 1}, {1, 1, 1, 1});
    set_block(b.match, b.mismatch);
    EXPECT_EXIT(computeLambda(), testing::ExitedWithCode(1), message);
  }
}

TEST_F(KarlinTest, KErrorWhenScoreRangeIsTooLarge) {
  set_composition({1, 1, 1, 1}, {1, 1, 1, 1});
  // smax - smin = 209715 needs more than 4194304 cells.
  mutable_params().score_table[0][0] = 209711;
  EXPECT_EXIT(computeK(0.1), testing::ExitedWithCode(1),
              exactly("* Error : \"compute K is not possible, because the scores given (-C "
                      "parameter) are too large\\n\" \n"));
  // 209714 still fits.
  mutable_params().score_table[0][0] = 209710;
  const double K = computeK(1e-5);
  EXPECT_TRUE(std::isfinite(K));
}

TEST_F(KarlinTest, KErrorWhenExponentIsTooLarge) {
  set_composition({1, 1, 1, 1}, {1, 1, 1, 1});
  // A negative lambda turns e^(lambda * (k - O)) into e^80 for the lowest sum.
  EXPECT_EXIT(computeK(-1.0), testing::ExitedWithCode(1),
              exactly("* Error : \"compute K,  exponent is too large\\n\" \n"));
}

TEST_F(KarlinTest, StatisticsLengthsPreferTheGivenLengths) {
  struct length_case {
    int64_t selected, first_length, second_length;
    int64_t m, n;  // for a chunk of 100 in a first set of 1000 and a second set of 500
  };
  const std::vector<length_case> cases = {
      {0, 0, 0, 1000, 500},    {3, 0, 0, 100, 500},      {0, 7000, 0, 7000, 500},
      {3, 7000, 0, 7000, 500}, {0, 0, 9000, 1000, 9000}, {0, 7000, 9000, 7000, 9000},
  };
  for (const length_case& c : cases) {
    mutable_params().gv_selected_chunk = c.selected;
    mutable_params().gv_first_length = c.first_length;
    mutable_params().gv_second_length = c.second_length;
    EXPECT_EQ(statistics_first_length(100, 1000), c.m) << c.selected << " " << c.first_length;
    EXPECT_EQ(statistics_second_length(500), c.n) << c.second_length;
  }
}

TEST(KarlinFormulas, BitScore) {
  const double K = 0.162138;
  const double lambda = 0.177582;
  EXPECT_DOUBLE_EQ(computeBitScore(0, K, lambda), -std::log(K) / std::log(2.0));
  EXPECT_GT(computeBitScore(0, K, lambda), 0.0);
  // E = m * n * 2^-bits ties the two printed figures together.
  for (int64_t score : {0, 25, 100, 1000}) {
    const double bits = computeBitScore(score, K, lambda);
    const double e = computeEValue(16569, 16499, score, K, lambda);
    EXPECT_NEAR(e / (16569.0 * 16499.0 * std::pow(2.0, -bits)), 1.0, 1e-12) << score;
  }
}

TEST(KarlinFormulas, ScoreThresholdAtExactEValueDropsTheScore) {
  // m K n = 1 and E = 1: the threshold score 0 has E-value exactly 1, and only scores
  // strictly above the threshold survive.
  EXPECT_EQ(computeEValue(1, 1, 0, 1.0, 1.0), 1.0);
  EXPECT_EQ(computeScoreThreshold(1, 1, 1.0, 1.0, 1.0), 0);
}

TEST(KarlinFormulas, ScoreThresholdBracketsTheEValue) {
  struct threshold_case {
    int64_t m, n;
    double K, lambda, evalue;
    int64_t threshold;
  };
  const std::vector<threshold_case> cases = {
      {16569, 16569, 0.162138, 0.177582, 10.0, 86},
      {16569, 16569, 0.162138, 0.177582, 1e-10, 228},
      {1000000, 3000000000, 0.2, 0.2, 1.0, 170},
  };
  for (const threshold_case& c : cases) {
    const int64_t t = computeScoreThreshold(c.m, c.n, c.K, c.lambda, c.evalue);
    EXPECT_EQ(t, c.threshold) << c.evalue;
    // The lowest surviving score is the first one whose E-value is below the threshold.
    EXPECT_GE(computeEValue(c.m, c.n, t, c.K, c.lambda), c.evalue);
    EXPECT_LT(computeEValue(c.m, c.n, t + 1, c.K, c.lambda), c.evalue);
  }
}

}  // namespace
}  // namespace velk
