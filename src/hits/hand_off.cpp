#include "hits/hand_off.h"

#include <system_error>
#include <thread>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "hits/feature.h"

namespace velk {

namespace {

constexpr int kAllowedMisses = 5;

// Frees a list that was detached from the queue, with what is left of its chain.
void free_detached_list(tuple_list* l, tuple_pool& pool) {
  pool.release_chain(l->tuples);
  pool.release_list(l);
}

// One batch, on the hit-processing thread.
void process_batch(tuple_list* batch, scan_sequences seq, feature* f) {
  while (batch != nullptr) {
    tuple_list* next = batch->next;
    ++f->nb_align_tested;
    process_tuple_list(batch, seq, *f);
    free_detached_list(batch, f->tuples);
    batch = next;
  }
}

}  // namespace

tuple_list* detach_closed_lists(feature& f, int64_t scan_position) {
  const int64_t limit = scan_position - gv_rho_delta_1;
  tuple_list* batch = nullptr;
  tuple_list* batch_tail = nullptr;
  int misses = 0;
  tuple_list* prev = f.tuple_queue_head;
  tuple_list* cur = prev->next;
  while (cur != nullptr && cur != f.tuple_queue_tail) {
    bool open = false;
    for (tuple* t = cur->tuples; t != nullptr && !open; t = t->next) open = t->end >= limit;
    if (cur->tuples == nullptr || open) {
      if (cur->tuples != nullptr && ++misses == kAllowedMisses) break;
      prev = cur;
      cur = cur->next;
      continue;
    }
    tuple_list* taken = cur;
    prev->next = cur->next;
    cur = cur->next;
    taken->next = nullptr;
    if (batch_tail != nullptr) {
      batch_tail->next = taken;
    } else {
      batch = taken;
    }
    batch_tail = taken;
  }
  return batch;
}

void hit_processing_thread::start(tuple_list* batch, const scan_sequences& seq, feature& f) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = batch;
    seq_ = seq;
    f_ = &f;
    finished_ = false;
  }
  busy_ = true;
  if (thread_.joinable()) {
    work_.notify_one();
    return;
  }
  try {
    thread_ = std::thread(&hit_processing_thread::body, this);
  } catch (const std::system_error&) {
    thread_creation_error();
  }
}

void hit_processing_thread::wait() {
  if (!busy_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return finished_; });
  busy_ = false;
}

void hit_processing_thread::stop() {
  if (!thread_.joinable()) return;
  wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
  stopping_ = false;
}

void hit_processing_thread::body() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return batch_ != nullptr || stopping_; });
    if (batch_ == nullptr) return;
    tuple_list* batch = batch_;
    batch_ = nullptr;
    const scan_sequences seq = seq_;
    feature* f = f_;
    lock.unlock();
    process_batch(batch, seq, f);
    lock.lock();
    finished_ = true;
    done_.notify_one();
  }
}

void start_hit_processing(tuple_list* batch, const scan_sequences& seq, feature& f) {
  f.hit_processing.start(batch, seq, f);
}

void join_hit_processing(feature& f) {
  f.hit_processing.wait();
  f.tuples.reclaim();
}

void flush_tuple_queue(const scan_sequences& seq, feature& f) {
  tuple_list* prev = f.tuple_queue_head;
  tuple_list* cur = prev->next;
  while (cur != nullptr) {
    if (cur->tuples == nullptr) {
      prev = cur;
      cur = cur->next;
      continue;
    }
    ++f.nb_align_tested;
    process_tuple_list(cur, seq, f);
    remove_tuple_list(cur, prev, &f.tuple_queue_tail, f.tuples);
  }
}

}  // namespace velk
