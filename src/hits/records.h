// The records that carry a similarity from the first seed hit to the output: tuples
// (gap-free runs on one diagonal), tuple lists (chains of tuples) and MA (finished local
// alignments).
//
// Coordinates: positions are 0-based, every end is exclusive. The first sequence is the
// indexed query chunk on the strand being processed (its reverse complement on the reverse
// strand), the second sequence the scanned chunk. A diagonal is second-sequence position
// minus first-sequence position.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/numeric.h"  // kCacheLine

namespace velk {

struct hit_state;

struct tuple {
  tuple* next;
  int64_t end;   // exclusive end of the run on the second sequence
  int64_t diag;  // diagonal; plus the scan's diagonal offset while in the tuple queue
  int64_t size;  // length of the run in bases
};

// Where a tuple lies: second[end - size .. end) and first[end - diag - size .. end - diag).
// While the tuple waits in the tuple queue its diagonal carries the scan's diagonal
// offset; pass that offset to get plain first-sequence positions.
constexpr int64_t second_start(const tuple& t) { return t.end - t.size; }
constexpr int64_t second_end(const tuple& t) { return t.end; }
constexpr int64_t first_end(const tuple& t, int64_t diagonal_offset = 0) {
  return t.end - t.diag + diagonal_offset;
}
constexpr int64_t first_start(const tuple& t, int64_t diagonal_offset = 0) {
  return first_end(t, diagonal_offset) - t.size;
}

struct tuple_list {
  tuple_list* next;  // next list of the tuple queue
  tuple* tuples;     // first tuple of the chain
};

struct MA {
  MA* next;
  tuple* tuples;  // anchor chain; owned by the record; plain diagonals
  int64_t q_start, s_start, q_end, s_end;
  int64_t score;
  // Statistics, filled by the statistics pass after the filter clears them.
  float entropy;
  float mutual_information;
  int64_t triplet_mutations[3];
  int64_t ts, tv, indels;
  int64_t s_gaps, q_gaps;
  int64_t s_gap_opens, q_gap_opens;
  int64_t s_triplet_mutations[3];
  int64_t q_chunk;  // first-file chunk index
  int64_t chunk;    // second-file chunk index
  int8_t reverse;   // 1 on the reverse-complement strand
};

// A list of alignment records linked through `next`, with its last record so that appending
// costs nothing. Every stage holds its alignments in one: the hit state, the scan lanes, the
// sorts, a query chunk's merged list and the result list.
struct ma_list {
  MA* head = nullptr;
  MA* tail = nullptr;

  bool empty() const { return head == nullptr; }
  // Appends the records first..last, already linked to one another.
  void append(MA* first, MA* last) {
    (tail != nullptr ? tail->next : head) = first;
    tail = last;
  }
  // Moves every record of `other` to the end of this list and leaves `other` empty.
  void splice(ma_list& other) {
    if (other.head != nullptr) append(other.head, other.tail);
    other = ma_list{};
  }
};

// Tuples and tuple lists are created in the inner loop of the scan, so they come from a
// pool of the hit state (hits/hit_state.h).
// Thread rule: `allocate`, `allocate_list` and `reclaim` belong to the scanning thread;
// `release` and `release_list` to the thread that runs hit processing (the hit-processing
// thread, or the scan's own thread during the flush and afterwards). The two never share a
// list: released records wait in their own list until the scanning thread reclaims them
// after a join.
class tuple_pool {
 public:
  tuple_pool() = default;
  tuple_pool(const tuple_pool&) = delete;
  tuple_pool& operator=(const tuple_pool&) = delete;

  tuple* allocate(int64_t end, int64_t diag, int64_t size);
  void release(tuple* t) { tuples_.release(t); }
  // Frees a whole chain that ends with a null `next`.
  void release_chain(tuple* t);
  // ("_tl_tmp" on allocation failure)
  tuple_list* allocate_list(tuple* first);
  void release_list(tuple_list* l) { lists_.release(l); }
  // Makes the released records available to `allocate` again.
  void reclaim() {
    tuples_.reclaim();
    lists_.reclaim();
  }
  // Takes over what `other` released, as if released here. Called by the scanning thread
  // once the thread that released into `other` is done with its batch.
  void adopt_released(tuple_pool& other) {
    tuples_.adopt_released(other.tuples_);
    lists_.adopt_released(other.lists_);
  }

 private:
  // Under AddressSanitizer every record is its own allocation, so that a use after free or
  // a leaked chain is reported instead of being hidden by the pool.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif

  // Records of one type with a `next` link, carved from blocks that the store owns.
  template <typename T>
  class store {
   public:
    store() = default;
    store(const store&) = delete;
    store& operator=(const store&) = delete;
    ~store();
    T* take(const char* name);
    void release(T* r) {
      if (!kPooled) {
        delete r;
        return;
      }
      if (returned_ == nullptr) returned_last_ = r;
      r->next = returned_;
      returned_ = r;
    }
    void adopt_released(store& other) {
      if (other.returned_ == nullptr) return;
      other.returned_last_->next = returned_;
      if (returned_ == nullptr) returned_last_ = other.returned_last_;
      returned_ = other.returned_;
      other.returned_ = other.returned_last_ = nullptr;
    }
    void reclaim() {
      if (returned_ == nullptr) return;
      // The released records go before the free ones as they stand: one splice.
      returned_last_->next = free_;
      free_ = returned_;
      returned_ = returned_last_ = nullptr;
    }

   private:
    // The scanning thread takes from free_ (and adds blocks) while the hit-processing thread
    // releases into returned_: a line each.
    alignas(kCacheLine) T* free_ = nullptr;
    std::vector<std::unique_ptr<T[]>> blocks_;
    alignas(kCacheLine) T* returned_ = nullptr;
    T* returned_last_ = nullptr;
  };

  store<tuple> tuples_;
  store<tuple_list> lists_;
};

// A new tuple with no successor ("_tuple_tmp" on allocation failure).
tuple* CreateTuple(tuple_pool& pool, int64_t end, int64_t diag, int64_t size);

// A new tuple list with no successor. `head` selects the allocation message: "tl" for the
// empty head list of the queue, "_tl_tmp" for the list of a new chain.
tuple_list* CreateTupleList(tuple* first, bool head = false);

// Cuts the run first..last out of `list` (prev is the tuple before `first`, or null), turns
// it into an MA appended to the hit state's alignment list (stamped with its strand and
// chunks, counted as detected), and removes the scan's diagonal offset from every tuple of
// the run.
void CreateMA(int64_t q_start, int64_t s_start, int64_t q_end, int64_t s_end, tuple_list* list,
              tuple* prev, tuple* first, tuple* last, int64_t score, hit_state& h);

// Unlinks the run first..last from `list` as CreateMA does and frees its tuples.
void remove_chain(tuple_list* list, tuple* prev, tuple* first, tuple* last, tuple_pool& pool);

// Removes `current` from the queue: frees its tuples and the list, links `previous` to what
// followed, moves `*tail` back to `previous` when it held the removed list (tail may be null:
// the hit-processing thread never moves the tail), and leaves in `current` the list that
// followed.
void remove_tuple_list(tuple_list*& current, tuple_list* previous, tuple_list** tail,
                       tuple_pool& pool);

// Frees an MA and its tuple chain.
void free_MA(MA* ma, tuple_pool& pool);

// The tuple display line. It goes to standard error with the overlap warning it explains,
// so that the output stream holds alignments only.
void display_tuple(const tuple& t);

}  // namespace velk
