#include "stats/score_threshold.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velk
