#include "hits/hand_off.h"

#include <algorithm>
#include <new>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/prefetch.h"
#include "hits/feature.h"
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
void process_batch(tuple_list* batch, scan_sequences seq, feature* f, bool reload_scores) {
  if (reload_scores) f->vector_tables.reset();
  fetch_second_bases(batch, seq);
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
  const int64_t limit = scan_position - params().gv_rho_delta_1;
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
  f_ = &f;
  try {
    job_.submit_or_run([batch, seq, &f] { process_batch(batch, seq, &f, true); });
  } catch (const std::bad_alloc&) {
    allocation_error("hit_processing");
  }
}

void hit_processing_thread::wait() {
  if (!job_.in_flight()) return;
  job_.wait();
  f_->time_align += job_.pool_cpu();
}

hit_processing_pool::~hit_processing_pool() {
  stop();
  // The slots' features hold no records once put back (their MA records moved on).
  for (slot* s : slots_) {
    delete s->own;
    delete s;
  }
}

bool hit_processing_pool::cannot_raise(const feature& f, int64_t tuples) const {
  return tuples_in_flight_ + tuples <= room_before_raise(f.MAcount, f.score_threshold);
}

bool hit_processing_pool::send(tuple_list* batch, int64_t tuples, const scan_sequences& seq,
                               feature& f, int64_t threads) {
  if (!cannot_raise(f, tuples)) {
    drain(f);
    return false;
  }
  if (slots_.empty()) {
    slots_.assign(static_cast<std::size_t>(threads), nullptr);
    for (slot*& s : slots_) {
      s = new (std::nothrow) slot;
      if (s == nullptr) allocation_error("hit_processing_pool");
      InitFeature(&s->own);
    }
  }
  const auto n = static_cast<int64_t>(slots_.size());
  if (next_ - oldest_ == n) put_back_oldest(f);
  slot& s = *slots_[static_cast<std::size_t>(next_ % n)];
  feature& own = *s.own;
  own.reverse = f.reverse;
  own.diagonal_offset = f.diagonal_offset;
  own.query_chunk = f.query_chunk;
  own.subject_chunk = f.subject_chunk;
  own.score_threshold = f.score_threshold;
  s.tuples = tuples;
  tuples_in_flight_ += tuples;
  ++next_;
  s.thread.start(batch, seq, own);
  return true;
}

hit_processing_pool::slot& hit_processing_pool::oldest_slot() const {
  return *slots_[static_cast<std::size_t>(oldest_ % static_cast<int64_t>(slots_.size()))];
}

void hit_processing_pool::put_back_oldest(feature& f) {
  slot& s = oldest_slot();
  s.thread.wait();
  feature& own = *s.own;
  f.alignments.splice(own.alignments);
  f.nb_align_tested += own.nb_align_tested;
  f.nb_align_detected += own.nb_align_detected;
  f.time_align += own.time_align;
  own.nb_align_tested = own.nb_align_detected = own.time_align = 0;
  // No class could reach -O, so these additions raise nothing, as the counts one by one
  // would not have.
  for (int64_t b = 0; b < 64; ++b) f.MAcount[b] += own.MAcount[b];
  std::fill(std::begin(own.MAcount), std::end(own.MAcount), 0);
  f.tuples.adopt_released(own.tuples);
  tuples_in_flight_ -= s.tuples;
  s.tuples = 0;
  ++oldest_;
}

void hit_processing_pool::put_back_done(feature& f) {
  while (!empty() && oldest_slot().thread.done()) put_back_oldest(f);
}

void hit_processing_pool::drain(feature& f) {
  while (!empty()) put_back_oldest(f);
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

void start_hit_processing(tuple_list* batch, const scan_sequences& seq, feature& f,
                          bool on_scan_thread) {
  if (on_scan_thread) {
    process_batch(batch, seq, &f, false);
    return;
  }
  // A lane's feature logs its candidates for a later replay: it keeps one thread.
  if (f.hit_threads > 1 && f.candidate_log == nullptr &&
      f.hit_pool.send(batch, tuples_of(batch), seq, f, f.hit_threads)) {
    return;
  }
  f.hit_processing.start(batch, seq, f);
}

void join_hit_processing(feature& f) {
  f.hit_processing.wait();
  f.hit_pool.put_back_done(f);
  f.tuples.reclaim();
}

void drain_hit_processing(feature& f) {
  f.hit_processing.wait();
  f.hit_pool.drain(f);
  f.tuples.reclaim();
}

bool hit_processing_idle(const feature& f) {
  return !f.hit_processing.busy() && f.hit_pool.empty();
}

void stop_hit_processing(feature& f) {
  f.hit_processing.stop();
  f.hit_pool.stop();
}

void flush_tuple_queue(const scan_sequences& seq, feature& f) {
  f.vector_tables.reset();
  fetch_second_bases(f.tuple_queue_head->next, seq);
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
