#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velk {
namespace {

constexpr int64_t kThreads = 4;

// Counts the calls in progress at once, and the most there ever were.
struct busy_meter {
  std::atomic<int64_t> now{0};
  std::atomic<int64_t> most{0};
  void enter() {
    const int64_t n = ++now;
    for (int64_t m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
  }
  void leave() { --now; }
};

void spin_a_little() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(ThreadPool, ParallelForCallsEachIndexOnceOnAtMostTheThreadsAndTurnsGiven) {
  start_thread_pool(kThreads);
  ASSERT_EQ(pool_threads(), kThreads);
  for (const int64_t participants : {1, 2, 4, 16}) {
    std::vector<std::atomic<int>> calls(300);
    busy_meter meter;
    std::mutex lock;
    std::set<int64_t> turns;
    parallel_for(300, participants, [&](int64_t i, int64_t k) {
      meter.enter();
      ++calls[static_cast<std::size_t>(i)];
      {
        std::lock_guard<std::mutex> guard(lock);
        turns.insert(k);
      }
      spin_a_little();
      meter.leave();
    });
    for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
    const int64_t allowed = std::min(participants, kThreads);
    EXPECT_LE(meter.most.load(), allowed) << participants;
    EXPECT_LT(*turns.rbegin(), allowed) << participants;
  }
}

// Nested loops and jobs waited for inside jobs: never more than the pool's threads at work,
// and every wait ends, though every thread may be taken when a job is given.
TEST(ThreadPool, NestedWorkKeepsToTheBudgetAndEnds) {
  start_thread_pool(kThreads);
  busy_meter meter;
  std::atomic<int64_t> leaves{0};
  parallel_for(8, 8, [&](int64_t, int64_t) {
    pool_job inner;
    inner.submit([&] {
      meter.enter();
      spin_a_little();
      ++leaves;
      meter.leave();
    });
    parallel_for(6, 3, [&](int64_t, int64_t) {
      meter.enter();
      spin_a_little();
      ++leaves;
      meter.leave();
    });
    inner.wait();
  });
  EXPECT_EQ(leaves.load(), 8 * 7);
  EXPECT_LE(meter.most.load(), kThreads);
}

// A job that no pool thread has taken runs on the thread that waits for it: with every pool
// thread held, the waiter runs it itself instead of waiting for ever.
TEST(ThreadPool, AJobNoThreadTookRunsOnItsWaiter) {
  start_thread_pool(kThreads);
  std::atomic<bool> release{false};
  std::atomic<int64_t> held{0};
  std::vector<pool_job> holders(kThreads - 1);
  for (pool_job& h : holders) {
    h.submit([&] {
      ++held;
      while (!release.load()) std::this_thread::yield();
    });
  }
  while (held.load() < kThreads - 1) std::this_thread::yield();
  std::thread::id ran_on;
  pool_job job;
  job.submit([&] { ran_on = std::this_thread::get_id(); });
  job.wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(job.pool_cpu(), 0);
  // Taken back before it starts, a job never runs.
  bool ran = false;
  pool_job withdrawn;
  withdrawn.submit([&] { ran = true; });
  EXPECT_TRUE(withdrawn.withdraw());
  EXPECT_FALSE(ran);
  release = true;
  for (pool_job& h : holders) h.wait();
}

TEST(ThreadPool, OrderedPipelineTakesInOrderAndMakesAtMostAheadBeyondTheTaken) {
  start_thread_pool(kThreads);
  for (const int64_t ahead : {1, 3, 8}) {
    std::vector<std::atomic<int>> made(200);
    std::atomic<int64_t> taken{0};
    std::atomic<bool> too_far{false};
    std::vector<int64_t> order;
    ordered_pipeline(
        200, ahead,
        [&](int64_t i) {
          if (i >= taken.load() + ahead) too_far = true;
          spin_a_little();
          made[static_cast<std::size_t>(i)] = 1;
        },
        [&](int64_t i) {
          EXPECT_EQ(made[static_cast<std::size_t>(i)].load(), 1);
          order.push_back(i);
          ++taken;
        });
    ASSERT_EQ(order.size(), 200u);
    for (int64_t i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(too_far.load()) << ahead;
  }
}

TEST(ThreadPool, TheDefaultIsTheCpusOfTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(available_cpus(), std::min<int64_t>(CPU_COUNT(&set), kMaxThreads));
  EXPECT_GE(available_cpus(), 1);
}

// The times add up per thread: a job that a pool thread ran brings its CPU time with it, and
// the waiter's own clock does not count it.
TEST(ThreadPool, TheThreadClockCountsTheCallersWorkOnly) {
  start_thread_pool(kThreads);
  const int64_t reads = clock_reads();
  const int64_t before = thread_cpu_microseconds();
  pool_job job;
  job.submit([] {
    const int64_t start = thread_cpu_microseconds();
    while (thread_cpu_microseconds() - start < 40000) {
    }
  });
  // A pool thread takes the job: the caller only sleeps meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  job.wait();
  const int64_t after = thread_cpu_microseconds();
  EXPECT_GE(clock_reads() - reads, 2);
  if (job.pool_cpu() > 0) {
    EXPECT_GE(job.pool_cpu(), 40000);
    EXPECT_LT(after - before, 20000);
  } else {
    EXPECT_GE(after - before, 40000);  // it ran here
  }
}

}  // namespace
}  // namespace velk
