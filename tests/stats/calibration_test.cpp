#include "stats/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/calibrated_space.h"

namespace velk {
namespace {

calibration_inputs default_inputs(int64_t threads) {
  calibration_inputs in{};
  // 5 for a match, -3 for a transition (A-G, C-T), -4 for a transversion.
  const int64_t s[4][4] = {{5, -4, -3, -4}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-4, -3, -4, 5}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) in.scores[i][j] = s[i][j];
    in.frequencies[0][i] = in.frequencies[1][i] = 0.25;
  }
  in.background[0] = in.background[1] = independent_bases(in.frequencies[0]);
  in.gap_open = -16;
  in.gap_extend = -4;
  in.xdrop = 0;
  in.threads = threads;
  return in;
}

TEST(GappedFit, LiesBelowTheUngappedLambdaAndIsTheSameOnEveryThreadCount) {
  const gapped_statistics one = fit_gapped_statistics(default_inputs(1));
  // Gaps make chance alignments score higher: lambda below the ungapped 0.1776 (about 0.122
  // with large samples).
  EXPECT_GT(one.lambda, 0.11);
  EXPECT_LT(one.lambda, 0.135);
  EXPECT_GT(one.K_all, 0.005);
  EXPECT_LT(one.K_all, 0.1);
  EXPECT_GT(one.H, 0.05);
  // The default scores: the search's tail is as steep as that of full alignment.
  EXPECT_EQ(one.lambda, search_tail_lambda(one.lambda_all, one.lambda_ungapped));
  EXPECT_NEAR(one.lambda_ungapped, 0.1776, 0.001);
  const gapped_statistics two = fit_gapped_statistics(default_inputs(2));
  EXPECT_EQ(one.lambda, two.lambda);
  EXPECT_EQ(one.K_all, two.K_all);
  EXPECT_EQ(one.islands, two.islands);
  // An X-drop ends chance alignments early: a steeper tail.
  calibration_inputs x = default_inputs(2);
  x.xdrop = 25;
  EXPECT_GT(fit_gapped_statistics(x).lambda, one.lambda);
  EXPECT_GT(fit_gapped_statistics(x).lambda_all, one.lambda_all);
}

TEST(GappedFit, TheSearchTailIsShallowerWhenGapsAddLittleToChanceScores) {
  const struct {
    double lambda_all, ungapped, expected;
  } cases[] = {
      {0.127, 0.1776, 0.127},  // default scores: 0.715 of ungapped
      {0.072, 0.1, 0.072},     // the ratio where the correction starts
      {0.155, 0.193, 0.155 * (1 - 0.6 * (0.155 / 0.193 - 0.72))},  // 35 % GC: about 5 %
      {0.2, 0.2, 0.2 * 0.85},                                      // gaps add nothing: at most 15 %
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(search_tail_lambda(c.lambda_all, c.ungapped), c.expected, 1e-12) << c.lambda_all;
  }
}

TEST(RandomBases, FollowTheNeighbourCountsTheyAreDrawnWith) {
  const double freq[4] = {0.25, 0.25, 0.25, 0.25};
  // The triplets of ACGACG...: after AC always G, after CG always A, after GA always C.
  int64_t triplets[64] = {};
  triplets[16 * 0 + 4 * 1 + 2] = triplets[16 * 1 + 4 * 2 + 0] = triplets[16 * 2 + 4 * 0 + 1] =
      100000;
  random_bits r{7};
  const std::vector<uint8_t> s = random_bases(r, neighbour_bases(freq, triplets), 30000);
  int64_t cycle = 0;
  for (std::size_t k = 2; k < s.size(); ++k) cycle += s[k] == (s[k - 1] + 1) % 3 ? 1 : 0;
  EXPECT_GT(cycle, 29900);  // the pseudo-counts break the cycle once in about 75 000 bases
  // Independent bases: every code near a quarter, and the same draws on every run.
  random_bits again{7}, other{7};
  const std::vector<uint8_t> a = random_bases(again, independent_bases(freq), 40000);
  EXPECT_EQ(a, random_bases(other, independent_bases(freq), 40000));
  for (uint8_t b = 0; b < 4; ++b) {
    EXPECT_NEAR(static_cast<double>(std::count(a.begin(), a.end(), b)), 10000, 400) << int{b};
  }
}

TEST(GappedFit, KOfTheSearchComesFromTheCountAtItsBestScores) {
  gapped_statistics g;
  g.lambda = 0.1;
  std::vector<int64_t> scores;
  for (int64_t k = 0; k < 200; ++k) scores.push_back(200 - k / 2);  // two of each score
  fit_detected_K(g, scores, 1e10);
  // The 50th best is 176; 50 of them score at least that, of which the run's search, with
  // its higher threshold, keeps the share.
  EXPECT_EQ(g.detected_x0, 176);
  EXPECT_EQ(g.detected, 50);
  EXPECT_GT(g.detected_share, 0.5);
  EXPECT_LE(g.detected_share, 1.0);
  EXPECT_DOUBLE_EQ(g.K, g.detected_share * 50 * std::exp(0.1 * 176) / 1e10);
}

class CalibratedSpace : public ::testing::Test {
 protected:
  void SetUp() override { velk_test::set_sample_calibrated_space(); }
};

TEST_F(CalibratedSpace, EValuesCountBothStrandsAndCorrectTheLengths) {
  const int64_t m = 1000000, n = 2000000;
  const double l = length_correction(m, n);
  // l = ln(K_all m' n') / H, m' = m - l, n' = n - l.
  EXPECT_NEAR(l, std::log(0.02 * (m - l) * (n - l)) / 0.15, 1e-6);
  EXPECT_DOUBLE_EQ(calibrated_evalue(m, n, 150),
                   2 * 0.001 * (m - l) * (n - l) * std::exp(-0.13 * 150));
  EXPECT_NEAR(calibrated_bit_score(150), (0.13 * 150 - std::log(0.001)) / std::log(2.0), 1e-12);
  // A short record loses at most half its length, and never goes below 1 / K.
  EXPECT_LE(length_correction(300, n), 150.0);
  EXPECT_NEAR(calibrated_evalue(1, n, 0), 2 * 0.001 * (1 / 0.001) * (n - length_correction(1, n)),
              1e-6);
}

TEST_F(CalibratedSpace, TheThresholdIsTheLastScoreAboveTheEValue) {
  for (const double e : {1e-5, 0.01, 1.0, 10.0, 1000.0}) {
    const int64_t t = calibrated_threshold(1000000, 1000000, e);
    EXPECT_GT(calibrated_evalue(1000000, 1000000, t), e) << e;
    EXPECT_LE(calibrated_evalue(1000000, 1000000, t + 1), e) << e;
  }
}

}  // namespace
}  // namespace velk
