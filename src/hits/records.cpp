/*
 * Moves tuples out of the scan's chains, either into finished alignment records or back to the
 * pool. The pool carves records from blocks onto a free list; released ones gather on a second
 * list and can be taken again only after reclaim. CreateMA and remove_chain both cut a run out
 * first, then one keeps its tuples and the other releases them.
 */
#include "hits/records.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "hits/hit_state.h"

namespace velk {
namespace {

constexpr std::size_t kRecordsPerBlock = 4096;

// Cuts the run that ends at `last` out of the list's chain; prev is the tuple before the
// run, or null when the run starts the chain.
void unlink_run(tuple_list* list, tuple* prev, tuple* last) {
  tuple* after = last->next;
  if (prev != nullptr) {
    prev->next = after;
  } else {
    list->tuples = after;
  }
  // This null lets CreateMA and release_chain walk from the run's first tuple and stop at its
  // last.
  last->next = nullptr;
}

}  // namespace

template <typename T>
tuple_pool::store<T>::~store() {
  if (kPooled) return;  // the blocks own every record
  for (T* r = free_; r != nullptr;) {
    T* n = r->next;
    delete r;
    r = n;
  }
  for (T* r = returned_; r != nullptr;) {
    T* n = r->next;
    delete r;
    r = n;
  }
}

template <typename T>
T* tuple_pool::store<T>::take(const char* name) {
  if (!kPooled) {
    T* r = new (std::nothrow) T;
    if (r == nullptr) allocation_error(name);
    return r;
  }
  if (free_ == nullptr) {
    std::unique_ptr<T[]> block(new (std::nothrow) T[kRecordsPerBlock]);
    if (!block) allocation_error(name);
    // The last record of the block ends up first on the free list. Moving the unique_ptr into
    // blocks_ leaves these addresses valid.
    for (std::size_t i = 0; i < kRecordsPerBlock; ++i) {
      block[i].next = free_;
      free_ = &block[i];
    }
    try {
      blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      allocation_error(name);
    }
  }
  T* r = free_;
  free_ = r->next;
  // The next record to hand out was last written by whichever thread released it: fetch it
  // while this one is used.
  if (free_ != nullptr) __builtin_prefetch(free_, 1);
  return r;
}

// The store's destructor and take are defined only here, so other translation units link against
// these instantiations.
template class tuple_pool::store<tuple>;
template class tuple_pool::store<tuple_list>;

tuple* tuple_pool::allocate(int64_t end, int64_t diag, int64_t size) {
  tuple* t = tuples_.take("_tuple_tmp");
  *t = tuple{nullptr, end, diag, size};
  return t;
}

void tuple_pool::release_chain(tuple* t) {
  while (t != nullptr) {
    // Read the link first: release overwrites it or deletes the tuple.
    tuple* n = t->next;
    tuples_.release(t);
    t = n;
  }
}

tuple_list* tuple_pool::allocate_list(tuple* first) {
  tuple_list* l = lists_.take("_tl_tmp");
  *l = tuple_list{nullptr, first};
  return l;
}

tuple* CreateTuple(tuple_pool& pool, int64_t end, int64_t diag, int64_t size) {
  return pool.allocate(end, diag, size);
}

tuple_list* CreateTupleList(tuple* first, bool head) {
  tuple_list* l = new (std::nothrow) tuple_list{nullptr, first};
  if (l == nullptr) allocation_error(head ? "tl" : "_tl_tmp");
  return l;
}

void CreateMA(int64_t q_start, int64_t s_start, int64_t q_end, int64_t s_end, tuple_list* list,
              tuple* prev, tuple* first, tuple* last, int64_t score, hit_state& h) {
  MA* ma = new (std::nothrow) MA{};
  if (ma == nullptr) allocation_error("ma");
  ma->next = nullptr;
  ma->q_start = q_start;
  ma->s_start = s_start;
  ma->q_end = q_end;
  ma->s_end = s_end;
  ma->score = score;
  unlink_run(list, prev, last);
  ma->tuples = first;
  ma->reverse = static_cast<int8_t>(h.reverse);
  ma->chunk = h.subject_chunk;
  ma->q_chunk = h.query_chunk;
  // The run is already cut off, so only its own tuples change: with diagonal_offset 1000, a diag
  // of 1040 becomes 40.
  for (tuple* t = first; t != nullptr; t = t->next) t->diag -= h.diagonal_offset;
  h.alignments.append(ma, ma);
  ++h.counts.nb_align_detected;
}

void remove_chain(tuple_list* list, tuple* prev, tuple* first, tuple* last, tuple_pool& pool) {
  unlink_run(list, prev, last);
  pool.release_chain(first);
}

void remove_tuple_list(tuple_list*& current, tuple_list* previous, tuple_list** tail,
                       tuple_pool& pool) {
  // Kept because current moves on before the list is released. previous must not be null, since
  // its link is rewritten unchecked.
  tuple_list* removed = current;
  if (tail != nullptr && *tail == removed) *tail = previous;
  pool.release_chain(removed->tuples);
  previous->next = removed->next;
  current = removed->next;
  pool.release_list(removed);
}

void free_MA(MA* ma, tuple_pool& pool) {
  pool.release_chain(ma->tuples);
  delete ma;
}

void display_tuple(const tuple& t) {
  // No offset is passed, so the first-sequence positions are right only for tuples with plain
  // diagonals.
  std::fprintf(stderr, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
               first_start(t), first_end(t), second_start(t), second_end(t), t.diag, t.size);
}

}  // namespace velk
