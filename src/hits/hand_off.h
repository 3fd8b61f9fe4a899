// The hand-off of closed tuple lists from the scan to the hit-processing thread, the join
// of that thread, and the flush of the queue at the end of a second-sequence chunk.
//
// Thread rule: every function here is called by the scanning thread. The scan chooses the
// lists at the hand-off and detaches them from the queue before the thread starts, so the
// thread owns its batch alone: it processes and frees those lists, appends MA records to
// the feature's alignment list and updates MAcount and score_threshold, releases tuples to
// the feature's pool, and counts "# align. tested". The scan touches none of that until it
// has waited for the batch, which it does before the next hand-off and before the flush.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hits/hit_processing.h"
#include "hits/records.h"

namespace velk {

struct feature;

// The hit-processing thread of one feature. Starting a thread for every hand-off would cost
// as much as a short batch's processing, so the thread is started at the scan's first batch
// and then waits for the next one until the scan ends. The mutex orders the scan's writes
// before the batch and the thread's writes before the scan goes on, as a join would.
class hit_processing_thread {
 public:
  hit_processing_thread() = default;
  hit_processing_thread(const hit_processing_thread&) = delete;
  hit_processing_thread& operator=(const hit_processing_thread&) = delete;
  ~hit_processing_thread() { stop(); }

  // Gives the thread `batch` (not null); the batch before must have been waited for.
  void start(tuple_list* batch, const scan_sequences& seq, feature& f);
  // Returns once the batch given last is processed (at once when none is outstanding).
  void wait();
  // True between start and wait. Read by the scanning thread only.
  bool busy() const { return busy_; }
  // Waits for the batch, then ends the thread.
  void stop();

 private:
  void body();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Under mutex_:
  tuple_list* batch_ = nullptr;  // given and not yet taken
  scan_sequences seq_{};
  feature* f_ = nullptr;
  bool finished_ = false;  // the batch given last is processed
  bool stopping_ = false;
  // The scanning thread's own:
  bool busy_ = false;
};

// Takes out of the feature's queue the lists that the hit-processing thread may process:
// between the head and the tail, those whose every tuple ends more than rho + delta + 1
// bases before `scan_position`. The walk stops at the fifth list that is still open. The
// lists come back chained by `next`, in queue order (null when there are none).
tuple_list* detach_closed_lists(feature& f, int64_t scan_position);

// Gives `batch` (which must not be null) to the feature's hit-processing thread.
void start_hit_processing(tuple_list* batch, const scan_sequences& seq, feature& f);

// Waits for the feature's hit-processing thread to finish its batch, if it has one, and
// makes the tuples it released available to the scan again.
void join_hit_processing(feature& f);

// Processes every list left in the queue in the calling thread and removes it.
void flush_tuple_queue(const scan_sequences& seq, feature& f);

}  // namespace velk
