#include "stats/score_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "base/parameters.h"
#include "stats/calibration.h"
#include "stats/karlin.h"
#include "support/calibrated_space.h"
#include "support/clean_state.h"

namespace velk {
namespace {

class ScoreThresholdTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    velk_test::set_sample_calibrated_space();
    mutable_params().gv_K = 0.05;
    mutable_params().gv_lambda = 0.2;
  }
  void TearDown() override {
    set_calibrated_space(calibrated_space{});
    clean_state::TearDown();
  }
};

// Without --calibrated -E sets the search threshold; with it the search keeps at least what
// -E 1000 keeps, and -E itself is the final threshold.
TEST_F(ScoreThresholdTest, TheSearchKeepsWhatTheFinalEValueNeeds) {
  const int64_t m = 20000, n = 500000;
  const struct {
    bool calibrated;
    double evalue, search_evalue;
  } cases[] = {{false, 10.0, 10.0},
               {false, 5000.0, 5000.0},
               {true, 10.0, 1000.0},
               {true, 1e-5, 1000.0},
               {true, 5000.0, 5000.0}};
  for (const auto& c : cases) {
    mutable_params().gv_calibrated = c.calibrated;
    mutable_params().gv_evalue = c.evalue;
    const int64_t expected =
        c.calibrated
            ? calibrated_threshold(m, n, c.search_evalue)
            : computeScoreThreshold(m, n, params().gv_K, params().gv_lambda, c.search_evalue);
    EXPECT_EQ(search_threshold(m, n), expected) << c.calibrated << " " << c.evalue;
    if (c.calibrated) {
      EXPECT_EQ(final_threshold(m, n), calibrated_threshold(m, n, c.evalue)) << c.evalue;
      EXPECT_GE(final_threshold(m, n), search_threshold(m, n)) << c.evalue;
    }
  }
}

// With --calibrated the search threshold stops rising at that of 1 Mb x 1 Mb bases (a higher
// one would miss more chance alignments of every score); the final one follows the size.
TEST_F(ScoreThresholdTest, TheCalibratedSearchThresholdStopsAtThatOfAMegabasePair) {
  mutable_params().gv_calibrated = true;
  mutable_params().gv_evalue = 10.0;
  const int64_t mb = 1000000;
  // Below: the E-value 1000 of the lengths, as before. At 1 Mb the length correction keeps
  // it at most one below the held one.
  EXPECT_EQ(search_threshold(mb / 4, mb), calibrated_threshold(mb / 4, mb, 1000.0));
  EXPECT_EQ(search_threshold(mb, mb), calibrated_threshold(mb, mb, 1000.0));
  const int64_t held = search_threshold(2 * mb, 2 * mb);
  EXPECT_LT(held, calibrated_threshold(2 * mb, 2 * mb, 1000.0));
  EXPECT_LE(held - search_threshold(mb, mb), 1);
  // The held score's E-value on 1 Mb x 1 Mb is above 1000, the next one's not.
  const double area = 2 * 0.001 * 1e12;
  EXPECT_GT(area * std::exp(-0.13 * static_cast<double>(held)), 1000.0);
  EXPECT_LE(area * std::exp(-0.13 * static_cast<double>(held + 1)), 1000.0);
  for (const int64_t big : {4 * mb, 50 * mb}) {
    EXPECT_EQ(search_threshold(big, big), held) << big;
    EXPECT_EQ(search_threshold(mb, big), held) << big;
    EXPECT_GT(final_threshold(big, big), final_threshold(2 * mb, 2 * mb)) << big;
  }
}

}  // namespace
}  // namespace velk
