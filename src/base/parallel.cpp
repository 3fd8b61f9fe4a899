/*
 * Runs jobs on detached threads that take them from one first-in, first-out queue, and builds an
 * index loop and an ordered pipeline on top. A job moves from queued to running to done, and one
 * mutex guards the queue links and these states, so either a pool thread or the job's owner gets
 * the work, not both. The queue links sit inside the job objects, so a job has to stay in place
 * until it is done or taken back. With a budget of one thread the queue is bypassed and work runs
 * in the owner's calls.
 */
#include "base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/diagnostics.h"

namespace velk {

// Relaxed order is enough for both counters: they are plain totals, and no other data is published
// through them.
std::atomic<int64_t> g_clock_reads{0};
std::atomic<int64_t> g_jobs_given{0};

// The queue of jobs no thread has taken yet, oldest first, and the threads that take them.
// Never destroyed: its threads wait for work until the process ends.
class thread_pool {
 public:
  // Starts no thread yet: the workers use the mutex and the queue, which are declared after
  // workers_ and must be constructed first.
  explicit thread_pool(int64_t threads) : threads_(threads) {}

  int64_t threads() const { return threads_; }

  void start() {
    try {
      workers_.reserve(static_cast<std::size_t>(threads_ - 1));
      // Counting starts at 1 because the calling thread is part of the budget: 4 threads give 3
      // workers.
      for (int64_t i = 1; i < threads_; ++i) workers_.emplace_back(&thread_pool::work, this);
    } catch (const std::system_error&) {
      thread_creation_error();
    } catch (const std::bad_alloc&) {
      allocation_error("thread_pool");
    }
    for (std::thread& t : workers_) t.detach();
  }

  void submit(pool_job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    enqueue(job);
  }

  // True when the job was still queued: it is then taken out, for the caller to run.
  bool take_back(pool_job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The state test and the unlinking share one lock, so a pool thread cannot take the job in
    // between.
    if (job.state_ != pool_job::state::queued) return false;
    unlink(job);
    job.state_ = pool_job::state::running;
    return true;
  }

  // Notifies nobody: the caller is the job's owner, the one thread that could be waiting for it.
  void mark_done(pool_job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job.state_ = pool_job::state::done;
  }

  void wait_done(pool_job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job.finished_.wait(lock, [&] { return job.state_ == pool_job::state::done; });
  }

  bool is_done(pool_job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return job.state_ == pool_job::state::done;
  }

 private:
  // Under mutex_.
  void enqueue(pool_job& job) {
    job.state_ = pool_job::state::queued;
    job.prev_ = tail_;
    job.next_ = nullptr;
    (tail_ != nullptr ? tail_->next_ : head_) = &job;
    tail_ = &job;
    // Waking a thread costs a system call: only when one sleeps.
    if (sleeping_ > 0) work_.notify_one();
  }

  // Under mutex_.
  void unlink(pool_job& job) {
    (job.prev_ != nullptr ? job.prev_->next_ : head_) = job.next_;
    (job.next_ != nullptr ? job.next_->prev_ : tail_) = job.prev_;
    job.prev_ = job.next_ = nullptr;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Changed under the mutex, so a submitter sees a thread as sleeping or that thread sees the
      // new job before it sleeps. A job queued while all are busy needs no wake-up, as the
      // condition is tested first.
      ++sleeping_;
      work_.wait(lock, [this] { return head_ != nullptr; });
      --sleeping_;
      pool_job& job = *head_;
      unlink(job);
      job.state_ = pool_job::state::running;
      // The work runs unlocked, so other jobs can proceed and this one may submit jobs itself.
      lock.unlock();
      const int64_t start = thread_cpu_microseconds();
      job.work_();
      const int64_t cpu = thread_cpu_microseconds() - start;
      lock.lock();
      // Stored before the state turns to done, so an owner that has seen done under the lock reads
      // the final time.
      job.pool_cpu_ = cpu;
      job.state_ = pool_job::state::done;
      // Under the lock: the owner may destroy the job as soon as it sees it done.
      job.finished_.notify_all();
    }
  }

  const int64_t threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;
  // Under mutex_:
  pool_job* head_ = nullptr;
  pool_job* tail_ = nullptr;
  int64_t sleeping_ = 0;
};

namespace {

thread_pool* g_pool = nullptr;

thread_pool* pool() { return g_pool; }

}  // namespace

int64_t available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // When the mask cannot be read, the answer is one CPU.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp<int64_t>(CPU_COUNT(&set), 1, kMaxThreads);
}

void start_thread_pool(int64_t threads) {
  if (g_pool != nullptr) return;
  // A request of 0 becomes 1 and one of 1000 becomes 256. A pool of 1 exists but has no workers,
  // hence the tests for both cases below.
  g_pool = new (std::nothrow) thread_pool(std::clamp<int64_t>(threads, 1, kMaxThreads));
  if (g_pool == nullptr) allocation_error("thread_pool");
  g_pool->start();
}

int64_t pool_threads() { return g_pool != nullptr ? g_pool->threads() : 1; }

int64_t thread_cpu_microseconds() {
  g_clock_reads.fetch_add(1, std::memory_order_relaxed);
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t clock_reads() { return g_clock_reads.load(std::memory_order_relaxed); }

int64_t jobs_given() { return g_jobs_given.load(std::memory_order_relaxed); }

// Work nobody has taken is run here, not dropped; withdraw first if it should not run.
pool_job::~pool_job() {
  if (in_flight_) wait();
}

void pool_job::submit(std::function<void()> work) {
  g_jobs_given.fetch_add(1, std::memory_order_relaxed);
  work_ = std::move(work);
  in_flight_ = true;
  // Reset before the job is queued, since a pool thread may write the time at once.
  pool_cpu_ = 0;
  if (pool() == nullptr || pool()->threads() == 1) {
    state_ = state::queued;  // no other thread: it runs when waited for
    return;
  }
  pool()->submit(*this);
}

void pool_job::submit_or_run(std::function<void()> work) {
  if (pool() != nullptr && pool()->threads() > 1) {
    submit(std::move(work));
    return;
  }
  g_jobs_given.fetch_add(1, std::memory_order_relaxed);
  pool_cpu_ = 0;
  // in_flight_ stays false, so a later wait returns at once and the work is not run twice.
  state_ = state::done;
  work();
}

void pool_job::wait() {
  if (!in_flight_) return;
  in_flight_ = false;
  const bool alone = pool() == nullptr || pool()->threads() == 1;
  if (alone || pool()->take_back(*this)) {
    work_();
    if (alone) {
      state_ = state::done;
    } else {
      pool()->mark_done(*this);
    }
  } else {
    pool()->wait_done(*this);
  }
  // Releases whatever the work captured, now that it has run.
  work_ = nullptr;
}

bool pool_job::withdraw() {
  if (!in_flight_) return false;
  const bool alone = pool() == nullptr || pool()->threads() == 1;
  if (alone || pool()->take_back(*this)) {
    in_flight_ = false;
    if (alone) {
      state_ = state::done;
    } else {
      pool()->mark_done(*this);
    }
    work_ = nullptr;
    return true;
  }
  wait();
  return false;
}

bool pool_job::finished() {
  if (!in_flight_) return true;
  // Without workers, queued work runs only in wait, so polling this until it turns true would
  // never end.
  if (pool() == nullptr || pool()->threads() == 1) return false;
  return pool()->is_done(*this);
}

int64_t parallel_for(int64_t count, int64_t participants,
                     const std::function<void(int64_t i, int64_t k)>& body) {
  // No more threads than indices: 8 participants, 3 indices and a pool of 4 give 3.
  participants = std::min({participants, count, pool_threads()});
  if (participants <= 1) {
    for (int64_t i = 0; i < count; ++i) body(i, 0);
    return 0;
  }
  std::atomic<int64_t> next{0};
  const auto turn = [&](int64_t k) {
    // Each turn stops at its first number at or beyond count, so the counter ends above count, by
    // one per turn run.
    for (int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i, k);
  };
  std::unique_ptr<pool_job[]> helpers(new (std::nothrow) pool_job[participants - 1]);
  if (!helpers) allocation_error("helpers");
  try {
    for (int64_t k = 1; k < participants; ++k) helpers[k - 1].submit([&turn, k] { turn(k); });
  } catch (const std::bad_alloc&) {
    allocation_error("helpers");
  }
  turn(0);
  int64_t cpu = 0;
  // Every index is taken: a helper no thread has started has nothing left to do.
  for (int64_t k = 1; k < participants; ++k) {
    // Helpers refer to next and turn on this stack, so each must be withdrawn or finished before
    // returning.
    if (!helpers[k - 1].withdraw()) cpu += helpers[k - 1].pool_cpu();
  }
  return cpu;
}

int64_t ordered_pipeline(int64_t count, int64_t ahead, const std::function<void(int64_t)>& make,
                         const std::function<void(int64_t)>& take) {
  if (count <= 0) return 0;
  if (pool_threads() == 1) {
    for (int64_t i = 0; i < count; ++i) {
      make(i);
      take(i);
    }
    return 0;
  }
  ahead = std::clamp<int64_t>(ahead, 1, count);
  std::unique_ptr<pool_job[]> ring(new (std::nothrow) pool_job[ahead]);
  if (!ring) allocation_error("ring");
  int64_t given = 0;
  const auto give = [&] {
    try {
      // Item i uses slot i % ahead: with ahead 3, item 3 reuses slot 0 once item 0 has been waited
      // for. The index is captured by value because given moves on.
      ring[given % ahead].submit([&make, i = given] { make(i); });
    } catch (const std::bad_alloc&) {
      allocation_error("ring");
    }
    ++given;
  };
  while (given < ahead) give();
  int64_t cpu = 0;
  for (int64_t i = 0; i < count; ++i) {
    pool_job& job = ring[i % ahead];
    job.wait();
    cpu += job.pool_cpu();
    take(i);
    // Given only after take(i) has returned, so make(i + ahead) may reuse storage that item i
    // occupied.
    if (given < count) give();
  }
  return cpu;
}

}  // namespace velk
