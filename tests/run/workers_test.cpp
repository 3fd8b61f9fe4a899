/*
 * Checks, by tables of inputs and results, how a number of threads is shared out: first among
 * workers, then as scan lanes within a worker, and last as a helper for listing hits ahead.
 */
#include "run/workers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/parameters.h"
#include "support/clean_state.h"

namespace velk {
namespace {

TEST(QueryWorkerCount, OnePerThreadButNoMoreThanTheChunks) {
  const struct {
    int64_t threads, chunks, workers;
  } cases[] = {{1, 1, 1},  {1, 33, 1}, {2, 1, 1}, {2, 33, 2},  {3, 1, 1},   {3, 2, 2},
               {3, 33, 3}, {8, 1, 1},  {8, 5, 5}, {8, 100, 8}, {256, 4, 4}, {256, 1000, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(query_worker_count(c.threads, c.chunks), c.workers)
        << c.threads << " threads, " << c.chunks << " chunks";
  }
}

// The division rounds down, so 3 threads for 2 workers give one lane each and leave a thread over.
// With 8 threads and 2 workers the share is 4, cut to 3 when there are only 3 second chunks.
TEST(ScanLaneCount, TheThreadsLeftToEachWorkerAtMostTheSecondChunks) {
  const struct {
    int64_t threads, workers, second_chunks, lanes;
  } cases[] = {{2, 2, 40, 1}, {1, 1, 40, 1}, {3, 2, 40, 1}, {8, 2, 40, 4},
               {8, 2, 3, 3},  {8, 2, 1, 1},  {8, 8, 40, 1}, {256, 2, 1000, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(scan_lane_count(c.threads, c.workers, c.second_chunks), c.lanes)
        << c.threads << " threads, " << c.workers << " workers, " << c.second_chunks;
  }
}

class ScanHelperCount : public velk_test::clean_state {};

// The helper count is a step, not a share: 0 below three hit threads and still 1 at six.
TEST_F(ScanHelperCount, OneFromThreeHitThreadsOnUnlessHitsAreNotListedAhead) {
  const struct {
    int64_t hit_threads;
    bool listed_ahead;
    int64_t helpers;
  } cases[] = {{1, true, 0},  {2, true, 0},  {3, true, 1}, {6, true, 1},
               {1, false, 0}, {3, false, 0}, {6, false, 0}};
  for (const auto& c : cases) {
    mutable_params().gv_list_hits_ahead = c.listed_ahead;
    EXPECT_EQ(scan_helper_count(c.hit_threads), c.helpers)
        << c.hit_threads << " hit threads, listed ahead " << c.listed_ahead;
  }
}

}  // namespace
}  // namespace velk
