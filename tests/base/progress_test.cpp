/*
 * Checks how a progress bar of dots is shared among chunks and how it fills on standard error. The
 * table tests turn chunk sizes into shares; the printing tests pass a running count through
 * repeated calls and measure what each one adds. Strand mode and selected chunk are read from
 * shared parameters, so they must be set before the calls.
 */
#include "base/progress.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "support/clean_state.h"

namespace velk {
namespace {

class DotsTable : public velk_test::clean_state {};
class ProgressDots : public velk_test::clean_state {};

struct dots_case {
  int64_t strand_mode;
  std::vector<int64_t> sizes;
  std::vector<int64_t> expected;
};

// Each share is the difference between successive cumulative sizes, scaled to the bar and rounded
// up. For sizes 1, 1, 98 on a bar of 40, the ends 0.4, 0.8 and 40 become 1, 1 and 40, giving 1, 0
// and 39.
TEST_F(DotsTable, SharesTheBarByCumulativeSize) {
  const std::vector<dots_case> cases = {
      {0, {1, 1, 98}, {1, 1, 78}}, {1, {10, 10, 10}, {27, 27, 26}}, {2, {100}, {40}},
      {2, {1, 1, 98}, {1, 0, 39}}, {0, {0, 5, 0}, {0, 80, 0}},
  };
  for (const dots_case& c : cases) {
    reset_parameters();
    mutable_params().gv_strand_mode = c.strand_mode;
    EXPECT_EQ(ComputeDotsTable(static_cast<int64_t>(c.sizes.size()), c.sizes), c.expected)
        << "strand mode " << c.strand_mode;
  }
}

TEST_F(DotsTable, AllChunksTogetherGetTheWholeBar) {
  const std::vector<std::vector<int64_t>> size_sets = {
      {7}, {3, 1000000007, 5, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {4000000000LL, 1}};
  for (int64_t mode : {0, 2}) {
    reset_parameters();
    mutable_params().gv_strand_mode = mode;
    const int64_t m = mode == 2 ? 40 : 80;
    for (const auto& sizes : size_sets) {
      const std::vector<int64_t> t = ComputeDotsTable(static_cast<int64_t>(sizes.size()), sizes);
      EXPECT_EQ(std::accumulate(t.begin(), t.end(), int64_t{0}), m);
    }
  }
}

// Returns the dots added by this call alone, while printed carries the total on to the next call.
int64_t dots_printed_by(int64_t p, int64_t t, int64_t chunk, int64_t& printed) {
  testing::internal::CaptureStderr();
  progress_dots(p, t, chunk, printed);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find_first_not_of('.'), std::string::npos);
  return static_cast<int64_t>(out.size());
}

TEST_F(ProgressDots, SelectedChunkPrintsUpToTheWholeBar) {
  mutable_params().gv_strand_mode = 0;
  mutable_params().gv_selected_chunk = 1;
  int64_t printed = 0;
  EXPECT_EQ(dots_printed_by(50, 100, 0, printed), 40);
  EXPECT_EQ(dots_printed_by(50, 100, 0, printed), 0);
  EXPECT_EQ(dots_printed_by(100, 100, 0, printed), 40);
  EXPECT_EQ(dots_printed_by(300, 100, 0, printed), 0);
  EXPECT_EQ(printed, 80);
}

TEST_F(ProgressDots, AllChunksPrintTheChunkShare) {
  mutable_params().gv_strand_mode = 0;
  mutable_params().gv_selected_chunk = 0;
  // Chunk 2 owns 78 dots: 1 of 2 prints 39, and 5 of 2 is capped at 78.
  set_dots_table({1, 1, 78});
  int64_t printed = 0;
  EXPECT_EQ(dots_printed_by(1, 2, 2, printed), 39);
  EXPECT_EQ(dots_printed_by(2, 2, 2, printed), 39);
  EXPECT_EQ(dots_printed_by(5, 2, 2, printed), 0);
  // The count is per chunk, so it restarts before chunk 0.
  printed = 0;
  EXPECT_EQ(dots_printed_by(0, 10, 0, printed), 0);
  EXPECT_EQ(dots_printed_by(1, 10, 0, printed), 1);
  EXPECT_EQ(dots_printed_by(10, 10, 0, printed), 0);
}

}  // namespace
}  // namespace velk
