// The hand-off of closed tuple lists from the scan to hit processing (a job of the thread
// pool, base/parallel.h, run by a pool thread or by the scan itself), the wait for it, and
// the flush of the queue at the end of a second-sequence chunk.
//
// Thread rule: every function here is called by the scanning thread. The scan chooses the
// lists at the hand-off and detaches them from the queue before the job is given, so the
// job owns its batch alone: it processes and frees those lists, appends MA records to
// the hit state's alignment list and updates MAcount and score_threshold, releases tuples to
// its pool, and counts "# align. tested". The scan touches none of that until it has waited
// for the batch, which it does before the next hand-off and before the flush. A pool's
// thread does the same on its slot's hit state instead; the scan reads that state only once
// it has waited for the slot's batch, when it puts the batch back.
//
// A strand's thread handles (strand_threads) are a context of their own: the scan, the
// filter and the strand worker read them, and none of them needs the rest of a feature.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/parallel.h"
#include "hits/hit_processing.h"
#include "hits/hit_state.h"
#include "hits/records.h"

namespace velk {

// The hit processing of one strand's batches: each batch is a job of the thread pool
// (base/parallel.h), which a free pool thread takes, or the scan runs itself when it waits
// for it. The pool's lock orders the scan's writes before the batch and the batch's writes
// before the scan goes on, as a join would.
class hit_processing_thread {
 public:
  hit_processing_thread() = default;
  hit_processing_thread(const hit_processing_thread&) = delete;
  hit_processing_thread& operator=(const hit_processing_thread&) = delete;
  ~hit_processing_thread() { stop(); }

  // Gives the pool `batch` (not null); the batch before must have been waited for.
  void start(tuple_list* batch, const scan_sequences& seq, hit_state& h);
  // Returns once the batch given last is processed (at once when none is outstanding); the
  // CPU time a pool thread took for it is added to the hit state's alignment time.
  void wait();
  // True between start and wait. Read by the scanning thread only.
  bool busy() const { return job_.in_flight(); }
  // True when no batch is outstanding or the batch given last is processed; never blocks
  // for longer than the pool's own hand-over.
  bool done() { return job_.finished(); }
  // Waits for the batch.
  void stop() { wait(); }

 private:
  pool_job job_;
  hit_state* h_ = nullptr;  // of the batch given last
};

// More batches in flight for one scan, when -P leaves threads over (strand_threads::hit_threads
// above 1). Batch k goes to slot k mod N, whose job works on a hit state of its own; the scan puts
// the slots' MA records, counters and candidate counts back into its own in hand-off order, so
// the records come out as from one thread. What a batch does may depend on the score threshold,
// which -O raises when a class of candidate scores holds more than -O of them. A run of at least
// one tuple gives one candidate, so a batch adds at most as many candidates as it has tuples: a
// batch goes to the pool only while no class that could raise the threshold can reach -O with every
// batch in flight counted in full. Otherwise the scan waits for the pool and gives the batch to the
// strand's own job, as with one thread.
class hit_processing_pool {
 public:
  hit_processing_pool() = default;
  hit_processing_pool(const hit_processing_pool&) = delete;
  hit_processing_pool& operator=(const hit_processing_pool&) = delete;
  ~hit_processing_pool();

  bool empty() const { return oldest_ == next_; }
  // Sends `batch` of `tuples` tuples to the pool of `threads` slots; false, with nothing
  // done, when the output limit rules it out (the pool is then empty).
  bool send(tuple_list* batch, int64_t tuples, const scan_sequences& seq, hit_state& h,
            int64_t threads);
  // Puts back the batches processed so far, oldest first, up to the first still running.
  void put_back_done(hit_state& h);
  // Waits for every batch and puts it back.
  void drain(hit_state& h);
  // Waits for every slot (after drain).
  void stop();

 private:
  struct slot {
    work_counts counts;
    hit_state own{counts};  // the slot's hit state
    hit_processing_thread thread;
    int64_t tuples = 0;  // of the batch in flight
  };

  bool cannot_raise(const hit_state& h, int64_t tuples) const;
  slot& oldest_slot() const;  // of the oldest batch not yet put back
  void put_back_oldest(hit_state& h);

  std::vector<slot*> slots_;
  int64_t next_ = 0;    // number of the next batch
  int64_t oldest_ = 0;  // of the oldest batch not yet put back
  int64_t tuples_in_flight_ = 0;
};

// The thread handles of one strand: the strand worker's job, its scan's hit processing,
// and how many threads beside the strand's own the scan may keep busy.
struct strand_threads {
  pool_job strand_job;  // the strand worker, when a job
  hit_processing_thread hit_processing;
  // Hit-processing jobs the scan may keep in flight: above 1, batches may go to hit_pool.
  // Before the scan as many threads index the query's patterns beside it, after it they
  // filter its alignments beside the strand worker; 0 (tests) keeps one hit-processing job
  // but does both on the strand worker alone.
  int64_t hit_threads = 1;
  // Helper jobs that list the scan's seed hits ahead of it (0 or 1).
  int64_t scan_helpers = 0;
  hit_processing_pool hit_pool;

  // The threads the strand may use once its scan has ended: its own and those the scan
  // kept busy.
  int64_t after_scan() const { return 1 + std::max<int64_t>(hit_threads + scan_helpers, 0); }
};

// Takes out of the hit state's queue the lists that the hit-processing thread may process:
// between the head and the tail, those whose every tuple ends more than rho + delta + 1
// bases before `scan_position`. The walk stops at the fifth list that is still open. The
// lists come back chained by `next`, in queue order (null when there are none).
tuple_list* detach_closed_lists(hit_state& h, int64_t scan_position);

// Gives `batch` (which must not be null) to the strand's hit-processing threads, or, with
// on_scan_thread, processes it at once on the calling thread, as with -P 1 (a scan whose
// batches are too small to be worth a job).
void start_hit_processing(tuple_list* batch, const scan_sequences& seq, hit_state& h,
                          strand_threads& threads, bool on_scan_thread);

// Waits for the strand's own hit-processing thread to finish its batch, if it has one,
// puts back the pool's finished batches, and makes the tuples released so far available to
// the scan again.
void join_hit_processing(hit_state& h, strand_threads& threads);

// As join_hit_processing, waiting for every batch of the pool as well.
void drain_hit_processing(hit_state& h, strand_threads& threads);

// True when no batch is outstanding on any hit-processing thread of the strand.
bool hit_processing_idle(const strand_threads& threads);

// Ends the strand's hit-processing threads (at the end of a scan, after a drain).
void stop_hit_processing(strand_threads& threads);

// Processes every list left in the queue in the calling thread and removes it.
void flush_tuple_queue(const scan_sequences& seq, hit_state& h);

}  // namespace velk
