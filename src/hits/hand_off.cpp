#include "hits/hand_off.h"

#include <algorithm>
#include <new>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/prefetch.h"
#include "hits/output_limit.h"

namespace velk {

namespace {

constexpr int kAllowedMisses = 5;

// Frees a list that was detached from the queue, with what is left of its chain.
void free_detached_list(tuple_list* l, tuple_pool& pool) {
  pool.release_chain(l->tuples);
  pool.release_list(l);
}

// Asks for the second-sequence bases at both ends of every list from `lists` on, with the
// room an extension may take beyond them, to be brought into the cache: a short record's
// chains lie all over the second file, and each would otherwise wait for memory at its
// first tuple, then again at each extension.
void fetch_second_bases(const tuple_list* lists, const scan_sequences& seq) {
  constexpr int64_t kLine = 64;
  const int64_t w = params().gv_rho_delta_1;
  auto fetch = [&](int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, seq.second_length);
    for (int64_t at = from; at < to; at += kLine) prefetch_line(seq.second + at);
    if (to > from) prefetch_line(seq.second + to - 1);
  };
  for (const tuple_list* l = lists; l != nullptr; l = l->next) {
    const tuple* t = l->tuples;
    if (t == nullptr) continue;
    const int64_t start = second_start(*t);
    while (t->next != nullptr) t = t->next;
    const int64_t end = second_end(*t);
    if (end - start <= 4 * kLine) {
      fetch(start - w, end + w);
    } else {
      fetch(start - w, start + kLine);
      fetch(end - kLine, end + w);
    }
  }
}

// One batch, on the hit-processing thread. A batch on the scan's own thread keeps the score
// tables its scan loaded (the parameters stay as they are while the scan runs): a short
// record hands over about a hundred small batches per strand, and checking the tables for
// each cost more than a batch's link alignments.
void process_batch(tuple_list* batch, scan_sequences seq, hit_state* h, bool reload_scores) {
  if (reload_scores) h->vector_tables.reset();
  fetch_second_bases(batch, seq);
  while (batch != nullptr) {
    tuple_list* next = batch->next;
    ++h->counts.nb_align_tested;
    process_tuple_list(batch, seq, *h);
    free_detached_list(batch, h->tuples);
    batch = next;
  }
}

}  // namespace

tuple_list* detach_closed_lists(hit_state& h, int64_t scan_position) {
  const int64_t limit = scan_position - params().gv_rho_delta_1;
  tuple_list* batch = nullptr;
  tuple_list* batch_tail = nullptr;
  int misses = 0;
  tuple_list* prev = h.tuple_queue_head;
  tuple_list* cur = prev->next;
  while (cur != nullptr && cur != h.tuple_queue_tail) {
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

void hit_processing_thread::start(tuple_list* batch, const scan_sequences& seq, hit_state& h) {
  h_ = &h;
  try {
    job_.submit_or_run([batch, seq, &h] { process_batch(batch, seq, &h, true); });
  } catch (const std::bad_alloc&) {
    allocation_error("hit_processing");
  }
}

void hit_processing_thread::wait() {
  if (!job_.in_flight()) return;
  job_.wait();
  h_->counts.time_align += job_.pool_cpu();
}

hit_processing_pool::~hit_processing_pool() {
  stop();
  // The slots' hit states hold no records once put back (their MA records moved on).
  for (slot* s : slots_) delete s;
}

bool hit_processing_pool::cannot_raise(const hit_state& h, int64_t tuples) const {
  return tuples_in_flight_ + tuples <= room_before_raise(h.MAcount, h.score_threshold);
}

bool hit_processing_pool::send(tuple_list* batch, int64_t tuples, const scan_sequences& seq,
                               hit_state& h, int64_t threads) {
  if (!cannot_raise(h, tuples)) {
    drain(h);
    return false;
  }
  if (slots_.empty()) {
    slots_.assign(static_cast<std::size_t>(threads), nullptr);
    for (slot*& s : slots_) {
      s = new (std::nothrow) slot;
      if (s == nullptr) allocation_error("hit_processing_pool");
      s->own.allocate_buffer();
    }
  }
  const auto n = static_cast<int64_t>(slots_.size());
  if (next_ - oldest_ == n) put_back_oldest(h);
  slot& s = *slots_[static_cast<std::size_t>(next_ % n)];
  hit_state& own = s.own;
  own.reverse = h.reverse;
  own.diagonal_offset = h.diagonal_offset;
  own.query_chunk = h.query_chunk;
  own.subject_chunk = h.subject_chunk;
  own.score_threshold = h.score_threshold;
  s.tuples = tuples;
  tuples_in_flight_ += tuples;
  ++next_;
  s.thread.start(batch, seq, own);
  return true;
}

hit_processing_pool::slot& hit_processing_pool::oldest_slot() const {
  return *slots_[static_cast<std::size_t>(oldest_ % static_cast<int64_t>(slots_.size()))];
}

void hit_processing_pool::put_back_oldest(hit_state& h) {
  slot& s = oldest_slot();
  s.thread.wait();
  hit_state& own = s.own;
  h.alignments.splice(own.alignments);
  work_counts& counts = s.counts;
  h.counts.nb_align_tested += counts.nb_align_tested;
  h.counts.nb_align_detected += counts.nb_align_detected;
  h.counts.time_align += counts.time_align;
  counts.nb_align_tested = counts.nb_align_detected = counts.time_align = 0;
  // No class could reach -O, so these additions raise nothing, as the counts one by one
  // would not have.
  for (int64_t b = 0; b < 64; ++b) h.MAcount[b] += own.MAcount[b];
  std::fill(std::begin(own.MAcount), std::end(own.MAcount), 0);
  h.tuples.adopt_released(own.tuples);
  tuples_in_flight_ -= s.tuples;
  s.tuples = 0;
  ++oldest_;
}

void hit_processing_pool::put_back_done(hit_state& h) {
  while (!empty() && oldest_slot().thread.done()) put_back_oldest(h);
}

void hit_processing_pool::drain(hit_state& h) {
  while (!empty()) put_back_oldest(h);
}

void hit_processing_pool::stop() {
  for (slot* s : slots_) s->thread.stop();
}

namespace {

int64_t tuples_of(const tuple_list* batch) {
  int64_t n = 0;
  for (; batch != nullptr; batch = batch->next) {
    for (const tuple* t = batch->tuples; t != nullptr; t = t->next) ++n;
  }
  return n;
}

}  // namespace

void start_hit_processing(tuple_list* batch, const scan_sequences& seq, hit_state& h,
                          strand_threads& threads, bool on_scan_thread) {
  if (on_scan_thread) {
    process_batch(batch, seq, &h, false);
    return;
  }
  // A lane logs its candidates for a later replay: it keeps one thread.
  if (threads.hit_threads > 1 && h.candidate_log == nullptr &&
      threads.hit_pool.send(batch, tuples_of(batch), seq, h, threads.hit_threads)) {
    return;
  }
  threads.hit_processing.start(batch, seq, h);
}

void join_hit_processing(hit_state& h, strand_threads& threads) {
  threads.hit_processing.wait();
  threads.hit_pool.put_back_done(h);
  h.tuples.reclaim();
}

void drain_hit_processing(hit_state& h, strand_threads& threads) {
  threads.hit_processing.wait();
  threads.hit_pool.drain(h);
  h.tuples.reclaim();
}

bool hit_processing_idle(const strand_threads& threads) {
  return !threads.hit_processing.busy() && threads.hit_pool.empty();
}

void stop_hit_processing(strand_threads& threads) {
  threads.hit_processing.stop();
  threads.hit_pool.stop();
}

void flush_tuple_queue(const scan_sequences& seq, hit_state& h) {
  h.vector_tables.reset();
  fetch_second_bases(h.tuple_queue_head->next, seq);
  tuple_list* prev = h.tuple_queue_head;
  tuple_list* cur = prev->next;
  while (cur != nullptr) {
    if (cur->tuples == nullptr) {
      prev = cur;
      cur = cur->next;
      continue;
    }
    ++h.counts.nb_align_tested;
    process_tuple_list(cur, seq, h);
    remove_tuple_list(cur, prev, &h.tuple_queue_tail, h.tuples);
  }
}

}  // namespace velk
