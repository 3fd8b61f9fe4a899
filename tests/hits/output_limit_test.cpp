#include "hits/output_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/feature.h"
#include "support/clean_state.h"

namespace velk {
namespace {

TEST(ScoreBitLength, CountsBinaryDigitsOfPositiveScores) {
  const struct {
    int64_t v, bits;
  } cases[] = {{INT64_MIN, 0}, {-5, 0},    {0, 0},     {1, 1},     {2, 2},
               {5, 3},         {7, 3},     {8, 4},     {40, 6},    {63, 6},
               {64, 7},        {1024, 11}, {2047, 11}, {2048, 12}, {INT64_MAX, 63}};
  for (const auto& c : cases) EXPECT_EQ(score_bit_length(c.v), c.bits) << c.v;
}

const char kRaised[] =
    "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
    "the score threshold is now = ";

class OutputLimitTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    gv_output_limit = 1;
    feature* f = nullptr;
    InitFeature(&f);
    f_.reset(f);
  }

  struct step {
    int64_t score;
    int64_t threshold_after;
    std::string stderr_text;
  };

  void run(const std::vector<step>& steps) {
    for (const step& s : steps) {
      ::testing::internal::CaptureStderr();
      record_candidate_score(*f_, s.score);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.stderr_text) << s.score;
      EXPECT_EQ(f_->score_threshold, s.threshold_after) << s.score;
    }
  }

  std::unique_ptr<feature> f_;
};

TEST_F(OutputLimitTest, OverflowRaisesThresholdToTopOfClassOnce) {
  f_->score_threshold = 10;
  run({
      {40, 10, ""},
      {50, 63, std::string(kRaised) + "63\n"},
      {45, 63, ""},   // class 6 overflows again, but the threshold is already its top
      {100, 63, ""},  // first candidate of class 7
      {120, 127, std::string(kRaised) + "127\n"},
  });
  EXPECT_EQ(f_->MAcount[6], 3);
  EXPECT_EQ(f_->MAcount[7], 2);
}

TEST_F(OutputLimitTest, ClassZeroOnlyLiftsANegativeThresholdToZero) {
  f_->score_threshold = -5;
  run({
      {0, -5, ""},
      {-3, 0, std::string(kRaised) + "0\n"},
      {-1, 0, ""},
  });
  EXPECT_EQ(f_->MAcount[0], 3);

  f_->score_threshold = 10;
  run({{0, 10, ""}});
}

TEST_F(OutputLimitTest, CountsSurviveAThresholdResetForTheNextChunk) {
  f_->score_threshold = 10;
  run({{40, 10, ""}, {50, 63, std::string(kRaised) + "63\n"}});
  f_->score_threshold = 12;  // the next query chunk
  run({{33, 63, std::string(kRaised) + "63\n"}});
}

TEST_F(OutputLimitTest, DefaultLimitLeavesThresholdAlone) {
  gv_output_limit = 1000000;
  f_->score_threshold = 10;
  for (int i = 0; i < 1000; ++i) record_candidate_score(*f_, 50);
  EXPECT_EQ(f_->score_threshold, 10);
  EXPECT_EQ(f_->MAcount[6], 1000);
}

}  // namespace
}  // namespace velk
