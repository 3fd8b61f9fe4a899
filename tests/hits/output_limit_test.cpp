/*
 * Tests that counting candidates by the bit length of their score raises the score threshold once
 * a class goes over the limit. The fixture sets a limit of one and builds a lone hit state; run()
 * feeds it scores in order and checks stderr and threshold after each, so a step depends on the
 * counts and threshold left by the ones before. The last two tests attach a log that takes one
 * byte per candidate, its class, and replay such logs onto another state.
 */
#include "hits/output_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_state.h"
#include "support/clean_state.h"
#include "support/lone_hit_state.h"

namespace velk {
namespace {

// Class b holds the scores from 2^(b-1) to 2^b - 1: 40 and 63 both need six digits, and 64 opens
// class 7. Zero and negative scores share class 0, and INT64_MAX gives 63, so an array of 64
// counts has room for each result.
TEST(ScoreBitLength, CountsBinaryDigitsOfPositiveScores) {
  const struct {
    int64_t v, bits;
  } cases[] = {{INT64_MIN, 0}, {-5, 0},    {0, 0},     {1, 1},     {2, 2},
               {5, 3},         {7, 3},     {8, 4},     {40, 6},    {63, 6},
               {64, 7},        {1024, 11}, {2047, 11}, {2048, 12}, {INT64_MAX, 63}};
  for (const auto& c : cases) EXPECT_EQ(score_bit_length(c.v), c.bits) << c.v;
}

// The message up to its number. Tests append the new threshold and a newline, so the exact match
// also proves that a raise prints once.
const char kRaised[] =
    "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
    "the score threshold is now = ";

class OutputLimitTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    // With a limit of one, the second candidate of a class is already over it, so two scores force
    // a raise.
    mutable_params().gv_output_limit = 1;
    h_ = std::make_unique<velk_test::lone_hit_state>();
  }

  struct step {
    int64_t score;
    int64_t threshold_after;
    std::string stderr_text;
  };

  void run(const std::vector<step>& steps) {
    for (const step& s : steps) {
      ::testing::internal::CaptureStderr();
      record_candidate_score(*h_, s.score);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.stderr_text) << s.score;
      EXPECT_EQ(h_->score_threshold, s.threshold_after) << s.score;
    }
  }

  std::unique_ptr<velk_test::lone_hit_state> h_;
};

TEST_F(OutputLimitTest, OverflowRaisesThresholdToTopOfClassOnce) {
  h_->score_threshold = 10;
  run({
      {40, 10, ""},
      {50, 63, std::string(kRaised) + "63\n"},
      {45, 63, ""},   // class 6 overflows again, but the threshold is already its top
      {100, 63, ""},  // first candidate of class 7
      {120, 127, std::string(kRaised) + "127\n"},
  });
  // Counting goes on after the raise: 45 is below the threshold of 63 by then and still counts.
  EXPECT_EQ(h_->MAcount[6], 3);
  EXPECT_EQ(h_->MAcount[7], 2);
}

TEST_F(OutputLimitTest, ClassZeroOnlyLiftsANegativeThresholdToZero) {
  h_->score_threshold = -5;
  // The top of class 0 is 2^0 - 1 = 0.
  run({
      {0, -5, ""},
      {-3, 0, std::string(kRaised) + "0\n"},
      {-1, 0, ""},
  });
  EXPECT_EQ(h_->MAcount[0], 3);

  // Class 0 is well over its limit by now, but its top of 0 lies below 10, so the threshold stays.
  h_->score_threshold = 10;
  run({{0, 10, ""}});
}

TEST_F(OutputLimitTest, CountsSurviveAThresholdResetForTheNextChunk) {
  h_->score_threshold = 10;
  run({{40, 10, ""}, {50, 63, std::string(kRaised) + "63\n"}});
  // Only the threshold is reset. Class 6 still holds two candidates, so 33, the first of the new
  // chunk, makes three and raises at once.
  h_->score_threshold = 12;  // the next query chunk
  run({{33, 63, std::string(kRaised) + "63\n"}});
}

// The room is what the fullest class that could still raise the threshold has left: a
// class whose top score (2^b - 1) is at or below the threshold cannot raise it.
TEST_F(OutputLimitTest, RoomBeforeRaiseCountsOnlyClassesAboveTheThreshold) {
  mutable_params().gv_output_limit = 10;
  const struct {
    int64_t bits, count, threshold, room;
  } cases[] = {{6, 0, 0, 10},   {6, 4, 0, 6},    {6, 10, 0, 0},  {6, 10, 62, 0},
               {6, 10, 63, 10}, {6, 12, 63, 10}, {6, 12, 10, -2}};
  for (const auto& c : cases) {
    // The empty classes leave the full limit of 10, which is the answer once class 6, with its top
    // of 63, no longer counts. A class already over the limit gives a negative room: 10 - 12 = -2.
    int64_t count[64] = {};
    count[c.bits] = c.count;
    EXPECT_EQ(room_before_raise(count, c.threshold), c.room)
        << c.bits << " " << c.count << " " << c.threshold;
  }
}

TEST_F(OutputLimitTest, DefaultLimitLeavesThresholdAlone) {
  mutable_params().gv_output_limit = 1000000;
  h_->score_threshold = 10;
  for (int i = 0; i < 1000; ++i) record_candidate_score(*h_, 50);
  EXPECT_EQ(h_->score_threshold, 10);
  EXPECT_EQ(h_->MAcount[6], 1000);
}

TEST_F(OutputLimitTest, ALoggedRunRaisesTheThresholdSilentlyAndLogsEveryCandidate) {
  std::vector<uint8_t> log;
  h_->candidate_log = &log;
  h_->score_threshold = 10;
  // Score 3 is far below the raised threshold and is logged all the same, as class 2.
  run({{40, 10, ""}, {50, 63, ""}, {3, 63, ""}});
  EXPECT_EQ(log, (std::vector<uint8_t>{6, 6, 2}));
}

// A log taken from one state replays onto another only when the threshold is the same after
// every candidate; then the other state takes in the counts and prints each raise.
TEST_F(OutputLimitTest, AReplayAcceptsOnlyWhatGivesTheSameThresholdAtEveryStep) {
  limit_state fresh;
  fresh.threshold = 10;
  struct replay_case {
    const char* name;
    std::vector<uint8_t> log;
    limit_state actual;
    bool same;
    int64_t threshold_after;
    std::string printed;
  };
  // Here the first 6 already raises to 63, while the logged run raises at the second. Both would
  // end at 63, but they differ after one step, so the replay is refused.
  limit_state one_six = fresh;  // a class-6 candidate counted before
  one_six.count[6] = 1;
  limit_state raised = fresh;  // an earlier chunk raised the threshold
  raised.threshold = 63;
  // Class 9 is over the limit, but a raise needs a candidate of that class and the log has none.
  limit_state far_class = fresh;  // counts the log never touches
  far_class.count[9] = 7;
  const std::vector<replay_case> cases = {
      {"no candidate", {}, fresh, true, 10, ""},
      {"no raise either way", {6, 7, 2}, fresh, true, 10, ""},
      {"the same raise", {6, 6}, fresh, true, 63, std::string(kRaised) + "63\n"},
      {"a raise one step sooner", {6, 6}, one_six, false, 10, ""},
      {"another starting threshold", {2}, raised, false, 63, ""},
      {"other classes do not matter", {6, 3}, far_class, true, 10, ""},
  };
  for (const replay_case& c : cases) {
    // The replay changes the state in place, so it works on a copy and c.actual stays for
    // comparison.
    limit_state actual = c.actual;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(replay_candidates(c.log, fresh, actual), c.same) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.name;
    EXPECT_EQ(actual.threshold, c.threshold_after) << c.name;
    if (!c.same) {
      EXPECT_EQ(actual.count[6], c.actual.count[6]) << c.name << ": left as it was";
    } else {
      EXPECT_EQ(actual.count[6], c.actual.count[6] + std::count(c.log.begin(), c.log.end(), 6))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace velk
