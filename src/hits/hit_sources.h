// Where the scan's seed hits come from: three sources, each giving the hits of one
// second-file chunk to the judge (hits/hit_judge.h) in scan order, with the scan's hand-offs
// between them at every multiple of 16 384 positions:
// - window_hits: every window of the chunk looked up in the query's indexes;
// - listed_hits: the same hits, listed ahead of the scan by a helper job of the thread pool,
//   for long chunks when the scan has a helper (strand_threads::scan_helpers);
// - index_hits: the hits of a short query taken from the second file's index
//   (seed/scanned_index.h), sorted once for all chunks, when they are few.
// All three give the same hits in the same order with the same hand-offs, so the records do
// not depend on the source. The stage that chooses the source is hits/hit_detection.h.
//
// Thread rule: a source runs on the scanning thread; listed_hits' helper job reads only what
// the scan does not write (the query's indexes, the chunk, its window keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hits/hit_judge.h"
#include "seed/key_index.h"
#include "seed/pattern.h"
#include "seed/scanned_index.h"
#include "seed/window_keys.h"
#include "sequence/fasta.h"

namespace velk {

// The second-file chunk a source reads.
struct second_chunk {
  const uint8_t* bases = nullptr;
  int64_t length = 0;
  int64_t offset = 0;  // its start in the second file's data (0 in a self scan)
  // The chunk's window keys read from scanned_index::keys, or null: the source computes them.
  const uint32_t* table_keys = nullptr;
};

// The query side every source reads: the kind of scan (a self scan leaves out the mirror
// pairs and the pairs closer than -T), the query's length and its index of every pattern.
template <typename Index>
struct indexed_query {
  scan_kind kind;
  int64_t length;
  const std::vector<Index>& indexes;
};

// What a source calls between its hits: the scan's hand-off at position p of the chunk, once
// every hit of the windows up to p has been judged.
class hand_off_points {
 public:
  virtual void hand_off(int64_t p) = 0;
  // True when a hand-off would only print the dots: no list queued, no batch in flight.
  virtual bool idle() const = 0;

 protected:
  ~hand_off_points() = default;
};

// Hits whose diagonal slots are being fetched: a hit is judged this many hits after its
// window was looked up, so that the misses of the diagonal table overlap. Hits are still
// judged one by one in scan order, and every pending hit is judged before a hand-off.
template <typename Pos>
class pending_hits {
 public:
  // Queues a hit for judging once its slots have had time to arrive, and judges the oldest
  // queued hit when kLookahead are waiting.
  [[gnu::always_inline]] void add(hit_judge<Pos>& judge, int64_t p, int64_t e, int64_t q,
                                  int64_t span) {
    judge.prefetch(e, q);
    cells_[tail_++ & (kCells - 1)] = hit{p, e, q, span};
    if (tail_ - head_ > kLookahead) judge_next(judge);
  }

  void judge_all(hit_judge<Pos>& judge) {
    while (head_ != tail_) judge_next(judge);
  }

 private:
  static constexpr std::size_t kLookahead = 16;
  static constexpr std::size_t kCells = 32;  // a power of two above kLookahead
  struct hit {
    int64_t p, e, q, span;
  };

  [[gnu::always_inline]] void judge_next(hit_judge<Pos>& judge) {
    const hit h = cells_[head_++ & (kCells - 1)];
    judge.judge(h.p, h.e, h.q, h.span);
  }

  hit cells_[kCells];
  uint64_t head_ = 0;  // next hit to judge
  uint64_t tail_ = 0;  // one past the last hit looked up
};

// Every window of the chunk, position by position: the keys a few positions ahead are
// computed early and their index entries fetched, and the hits go through pending_hits.
template <typename Pos, typename Index>
class window_hits {
 public:
  explicit window_hits(const indexed_query<Index>& query) : query_(query) {}

  // Builds the tables that roll the window keys along a chunk.
  void prepare() { rolling_.emplace(gv_seeds, 0, gv_seeds.count); }
  void scan(const second_chunk& chunk, hit_judge<Pos>& judge, hand_off_points& scan);

 private:
  // The keys of the window kKeysAhead positions ahead are computed early and their index
  // offsets fetched; kListsAhead positions ahead, their first positions. At half these
  // distances the offsets and the lists were often still on their way when read.
  static constexpr int64_t kKeysAhead = 16;
  static constexpr int64_t kListsAhead = 8;
  static constexpr int64_t kKeyRing = 32;  // a power of two above kKeysAhead

  // Inside the loop of scan, as the judge's part of each hit.
  [[gnu::always_inline]] void look_up_keys(int64_t p);
  [[gnu::always_inline]] void fetch_lists(int64_t p);
  [[gnu::always_inline]] void scan_window(hit_judge<Pos>& judge, int64_t p, int64_t i, int64_t key);

  indexed_query<Index> query_;
  second_chunk chunk_;
  std::optional<window_keys> rolling_;    // the keys, unless the chunk's come from a table
  int64_t keys_[kKeyRing][kMaxPatterns];  // by position modulo kKeyRing, then pattern
  pending_hits<Pos> pending_;
};

// The hits of the windows of a long chunk, listed segment by segment by a pool job ahead of
// the scan: the scan thread then only judges them, in the order and with the hand-offs of
// window_hits.
template <typename Pos, typename Index>
class listed_hits {
 public:
  explicit listed_hits(const indexed_query<Index>& query) : query_(query) {}

  // True when a chunk of `length` bases is worth listing ahead with `helpers` helper jobs.
  static bool suits(int64_t helpers, int64_t length, int64_t query_length);
  // Returns the CPU time the helper jobs took on other threads.
  int64_t scan(const second_chunk& chunk, hit_judge<Pos>& judge, hand_off_points& scan);

 private:
  struct segments;
  void list_segment(segments& ring, int64_t k) const;
  void judge_segment(const segments& ring, int64_t k, hit_judge<Pos>& judge, hand_off_points& scan);

  indexed_query<Index> query_;
  second_chunk chunk_;
  pending_hits<Pos> pending_;
};

// The hits of a short query from the second file's index, for every chunk at once, packed
// into words whose order is the scan's (hits/hit_sources.cpp) and sorted.
template <typename Pos, typename Index>
class index_hits {
 public:
  // `hits` and `scratch` are the feature's, kept from one query chunk to the next.
  index_hits(const indexed_query<Index>& query, std::vector<uint64_t>& hits,
             std::vector<uint64_t>& scratch)
      : query_(query), hits_(hits), scratch_(scratch) {}

  // Lists the hits when the second file's index is at hand, every pattern's query index is
  // in the sparse form and the hits are much fewer than the second file's windows; false,
  // with nothing listed, otherwise.
  bool gather(const scanned_index* second_index);
  bool empty() const { return hits_.empty(); }
  // The first chunk from `from` on that holds any of the hits (second.nbchunks when none
  // does). A chunk without one would only print the dots, and leaves the tables as it finds
  // them: the scan passes it over.
  int64_t next_chunk_with_hits(const sequence_set& second, int64_t from) const;
  // The hits of the chunk whose start in the second file is chunk.offset.
  void scan(const second_chunk& chunk, hit_judge<Pos>& judge, hand_off_points& scan);

 private:
  indexed_query<Index> query_;
  std::vector<uint64_t>& hits_;
  std::vector<uint64_t>& scratch_;
};

}  // namespace velk
