// The threads of the search: one pool, started once, and the few ways work shares it.
//
// -P N is a budget: N threads work at once, the calling thread among them, so the pool
// holds N - 1 threads and -P 1 none. Work is given as jobs. A job that no pool thread has
// taken yet when its result is needed is run by the thread that waits for it, so every
// hand-off works with no free thread at all (with -P 1 everything runs on the main thread,
// in an order that gives the same results), and a thread that waits for a job a pool
// thread is running only sleeps: it holds no share of N. Waits form a tree (a job waits
// only for jobs given after it started), so they always end.
//
// The primitives: pool_job (one piece of work handed over and waited for, the hand-off of a
// batch, a strand, a lane), parallel_for (indices taken by up to k threads at once, each
// with a participant number for its own scratch; the caller puts the results back in index
// order) and ordered_pipeline (items made side by side, at most a given number ahead of the
// one taken, and taken in order on the calling thread). A thread that cannot be started
// and an allocation that fails here are reported once, through base/diagnostics.h.
//
// CPU times: thread_cpu_microseconds reads the calling thread's own clock. A job run by a
// pool thread measures its CPU time there (pool_job::pool_cpu); a job run by its waiter is
// counted by the waiter's own clock. So the times added up never count a thread twice.
//
// Thread rule: start_thread_pool is called by the main thread before any job; a job object
// is submitted, waited for and read by one thread at a time (the one that owns it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>

namespace velk {

// The largest -P, and the default's cap.
inline constexpr int64_t kMaxThreads = 256;

// The number of CPUs this process may run on (its affinity mask: taskset, cgroup cpusets,
// cluster allocations), 1 to kMaxThreads.
int64_t available_cpus();

// Starts the pool so that `threads` threads work at once: threads - 1 pool threads. Once,
// before any job; a later call does nothing.
void start_thread_pool(int64_t threads);

// The threads that work at once: the argument of start_thread_pool (1 before it).
int64_t pool_threads();

// CPU time of the calling thread, microseconds.
int64_t thread_cpu_microseconds();

// Calls of thread_cpu_microseconds so far, all threads (for tests).
int64_t clock_reads();

// Jobs given so far by pool_job::submit and submit_or_run, all threads (for tests).
int64_t jobs_given();

class pool_job {
 public:
  pool_job() = default;
  pool_job(const pool_job&) = delete;
  pool_job& operator=(const pool_job&) = delete;
  ~pool_job();  // waits for the work when it is still in flight

  // Queues `work` for a free pool thread; the job must not be in flight.
  void submit(std::function<void()> work);
  // As submit; with no pool thread at all (-P 1), runs the work here and now, while what it
  // reads is still in the cache, and the job is then finished. (With pool threads that are
  // all busy, the work waits in the queue instead: a thread that frees itself a moment later
  // takes it, which keeps the giver on its own work.)
  void submit_or_run(std::function<void()> work);
  // Returns once the work has run, running it here when no pool thread has taken it.
  void wait();
  // Takes the work back when no pool thread has taken it (it never runs: true), or waits
  // for it (false).
  bool withdraw();
  // Submitted and not yet waited for or withdrawn.
  bool in_flight() const { return in_flight_; }
  // True when nothing is in flight or the work has run; never blocks for long.
  bool finished();
  // CPU time the work last took on a pool thread; 0 when it ran on the waiting thread.
  int64_t pool_cpu() const { return pool_cpu_; }

 private:
  friend class thread_pool;
  enum class state { queued, running, done };

  std::function<void()> work_;
  // The pool's queue, and the state: under the pool's lock.
  pool_job* prev_ = nullptr;
  pool_job* next_ = nullptr;
  state state_ = state::done;
  std::condition_variable finished_;
  int64_t pool_cpu_ = 0;
  bool in_flight_ = false;  // the owner's own
};

// Calls body(i, k) for every i in [0, count), each once, on up to `participants` threads at
// once (the calling thread is one of them); k in [0, participants) names the thread's
// turn, so that it can use scratch of its own. Returns when every call has returned, with the
// CPU time the other threads took (the caller's own clock counts its share).
int64_t parallel_for(int64_t count, int64_t participants,
                     const std::function<void(int64_t i, int64_t k)>& body);

// make(i) for i in [0, count) side by side, at most `ahead` items beyond the one taken
// last; take(i) on the calling thread, in increasing i, once make(i) has returned. make(i)
// may run on the calling thread. Returns the CPU time that make took on other threads.
int64_t ordered_pipeline(int64_t count, int64_t ahead, const std::function<void(int64_t)>& make,
                         const std::function<void(int64_t)>& take);

}  // namespace velk
