#include "hits/hit_detection.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "base/diagnostics.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "hits/feature.h"
#include "hits/hand_off.h"
#include "hits/hit_judge.h"
#include "hits/hit_processing.h"
#include "hits/hit_sources.h"
#include "hits/records.h"
#include "seed/key_index.h"
#include "seed/pattern.h"
#include "seed/scanned_index.h"

namespace velk {

namespace {

// A batch from this many tuples on has its processing timed apart (scanner::hand_off).
constexpr int64_t kTimedBatchTuples = 32;

// Queries from this length on may have their patterns indexed side by side.
constexpr int64_t kParallelIndexFrom = int64_t{1} << 16;

void add_time(strand_timer& timer, int64_t& counter) {
  const int64_t now = cpu_time_microseconds();
  counter += now - timer.base;
  timer.base = now;
}

template <typename Index>
std::vector<Index>& query_indexes(scan_tables& t) {
  if constexpr (std::is_same_v<Index, key_index>) {
    return t.indexes32;
  } else if constexpr (std::is_same_v<Index, packed_key_index>) {
    return t.indexes_packed;
  } else {
    return t.indexes64;
  }
}

// One scan of a query chunk: indexes the query, takes the hits of each second-file chunk from
// one of the sources (hits/hit_sources.h), has the judge (hits/hit_judge.h) weigh them, and
// at the hand-off points the source gives, hands the lists the scan has left behind to hit
// processing (hits/hand_off.h).
template <typename Pos, typename Index>
class scanner final : hand_off_points {
 public:
  scanner(scan_kind kind, const uint8_t* query, int64_t length, int64_t longest_second, feature& f,
          const scanned_index* second_index = nullptr)
      : kind_(kind),
        query_(query),
        query_length_(length),
        f_(f),
        indexes_(query_indexes<Index>(f.scan_buffers)),
        second_index_(second_index),
        judge_(kind, query, length, longest_second, f.scan_buffers,
               judged_output{f.hits.tuples, f.hits.tuple_queue_tail, f}),
        window_source_(indexed()),
        listed_source_(indexed()),
        index_source_(indexed(), f.scan_buffers.sparse_hits, f.scan_buffers.sparse_scratch) {}

  void setup() {
    f_.hits.diagonal_offset = judge_.diagonal_offset();
    if (!f_.timer.set) f_.timer.base = cpu_time_microseconds();
    f_.timer.set = false;
    f_.hits.tuple_queue_head = f_.hits.tuple_queue_tail = CreateTupleList(nullptr, true);
    // The score table may have changed since the feature's last scan.
    f_.hits.vector_tables.reset();
    build_indexes();
    judge_.setup();
    hits_from_index_ = kind_ == scan_kind::multi_chunk && index_source_.gather(second_index_);
    f_.scan_buffers.hits_from_index = hits_from_index_;
    if (!hits_from_index_) window_source_.prepare();
    add_time(f_.timer, f_.time_preproc);
  }

  // Scans one second-sequence chunk of length L2; `offset` is its start in the second file
  // and `total` the file's length (for the progress display).
  void scan_chunk(const uint8_t* second, int64_t L2, int64_t offset, int64_t total,
                  int64_t chunk_index) {
    f_.hits.subject_chunk = chunk_index;
    second_ = second;
    L2_ = L2;
    progress_offset_ = offset;
    progress_total_ = total;
    judge_.start_chunk(second, L2);
    judge_.set_threshold(f_.hits.score_threshold);
    second_chunk chunk{second, L2, offset, nullptr};
    if (hits_from_index_) {
      index_source_.scan(chunk, judge_, *this);
    } else {
      // A multi-chunk scan's offset is the chunk's start in the second file's data.
      if (kind_ == scan_kind::multi_chunk && second_index_ != nullptr &&
          second_index_->keys_built()) {
        chunk.table_keys = second_index_->keys_at(offset);
      }
      if (listed_hits<Pos, Index>::suits(f_.threads.scan_helpers, L2, query_length_)) {
        f_.time_chain += listed_source_.scan(chunk, judge_, *this);
      } else {
        window_source_.scan(chunk, judge_, *this);
      }
    }
    finish_chunk();
  }

  // Before each chunk after the first: clear what the previous chunk wrote.
  void reset_diagonals() { judge_.reset(); }

  void teardown() {
    // The chunk's end waited for the last batch.
    stop_hit_processing(f_.threads);
    // A scan that judged no hit at all did next to nothing: its moment counts on with
    // whatever is timed next.
    if (!(hits_from_index_ && index_source_.empty())) add_time(f_.timer, f_.time_chain);
    // Small indexes stay with the feature for its next chunk, large ones are given back
    // (unless the other strand takes them next: gv_strands_in_turn).
    std::size_t index_bytes = 0;
    for (const Index& index : indexes_) index_bytes += index.bytes();
    if (index_bytes > judge_detail::kKeptTableBytes && !params().gv_strands_in_turn) {
      indexes_.clear();
      indexes_.shrink_to_fit();
    }
    judge_.finish();
    delete f_.hits.tuple_queue_head;
    f_.hits.tuple_queue_head = f_.hits.tuple_queue_tail = nullptr;
  }

  // The next chunk from `from` on that the scan must look at: with its hits from the index,
  // the scan passes over the chunks that hold none.
  int64_t next_chunk_with_hits(const sequence_set& second, int64_t from) const {
    return hits_from_index_ ? index_source_.next_chunk_with_hits(second, from) : from;
  }

  // The dots of a whole scan of `second`, printed at its end when the last chunks were passed
  // over.
  void finish_dots(const sequence_set& second) {
    progress_dots(second.size, second.size, f_.hits.query_chunk, f_.dots_printed);
  }

 private:
  indexed_query<Index> indexed() const { return {kind_, query_length_, indexes_}; }

  // The query's index of every pattern. A long query's patterns are indexed side by side on
  // as many threads as the scan will keep busy (its hit-processing jobs,
  // strand_threads::hit_threads, and its hit lister, scan_helpers), which have nothing to do before
  // the scan starts: each index depends on the query and its pattern alone.
  void build_indexes() {
    const int64_t count = gv_seeds.count;
    indexes_.resize(static_cast<std::size_t>(count));
    int64_t removed[kMaxPatterns] = {};
    const int64_t idle = f_.threads.hit_threads + f_.threads.scan_helpers;
    const int64_t builders = query_length_ >= kParallelIndexFrom ? 1 + idle : 1;
    f_.time_preproc += parallel_for(count, builders, [&](int64_t i, int64_t) {
      CreateKeyList(query_, query_length_, i, removed[i], indexes_[static_cast<std::size_t>(i)]);
    });
    for (int64_t i = 0; i < count; ++i) f_.nb_keys_removed += removed[i];
  }

  scan_sequences sequences() const {
    return scan_sequences{query_, query_length_, second_, L2_, kind_ == scan_kind::forward_self};
  }

  // Nothing to join and no list in the queue: a hand-off or a chunk's end would only read
  // the clock twice (a reading costs as much as a short record's scan), so the moment
  // counts on with the chain time.
  bool idle() const override {
    return hit_processing_idle(f_.threads) && f_.hits.tuple_queue_head->next == nullptr;
  }

  void hand_off(int64_t p) override {
    progress_dots(p + progress_offset_, progress_total_, f_.hits.query_chunk, f_.dots_printed);
    if (idle()) {
      judge_.set_threshold(f_.hits.score_threshold);
      return;
    }
    // The clock is read around the processing of a batch worth two readings; a small one's
    // moment counts on with the chain time (a short record meets a few random chains in
    // every hand-off period of a genome).
    const bool timed = handed_tuples_ >= kTimedBatchTuples;
    if (timed) add_time(f_.timer, f_.time_chain);
    join_hit_processing(f_.hits, f_.threads);
    judge_.set_threshold(f_.hits.score_threshold);
    tuple_list* batch = detach_closed_lists(f_.hits, p);
    handed_tuples_ = judge_.unlink_batch(batch);
    // A short record's batches are small: handing them over costs more than they do.
    if (batch != nullptr)
      start_hit_processing(batch, sequences(), f_.hits, f_.threads, hits_from_index_);
    if (timed) add_time(f_.timer, f_.time_align);
  }

  void finish_chunk() {
    progress_dots(L2_ + progress_offset_, progress_total_, f_.hits.query_chunk, f_.dots_printed);
    if (idle()) {
      // Nothing to process: the moment counts on with the chain time, read once the scan
      // ends (a reading per second-file record would cost more than many records' scans).
      f_.hits.tuples.reclaim();
      return;
    }
    // As at a hand-off: timed apart only when the work is worth two readings (a short
    // record meets a random chain or two in many records of the second file).
    const bool timed = handed_tuples_ + queued_tuples() >= kTimedBatchTuples;
    if (timed) add_time(f_.timer, f_.time_chain);
    drain_hit_processing(f_.hits, f_.threads);
    handed_tuples_ = 0;
    flush_tuple_queue(sequences(), f_.hits);
    f_.hits.tuples.reclaim();
    if (timed) add_time(f_.timer, f_.time_align);
  }

  // The tuples of the lists in the queue, up to kTimedBatchTuples.
  int64_t queued_tuples() const {
    int64_t n = 0;
    for (const tuple_list* l = f_.hits.tuple_queue_head->next; l != nullptr; l = l->next) {
      for (const tuple* t = l->tuples; t != nullptr && n < kTimedBatchTuples; t = t->next) ++n;
      if (n >= kTimedBatchTuples) break;
    }
    return n;
  }

  const scan_kind kind_;
  const uint8_t* const query_;
  const int64_t query_length_;  // L, the indexed query chunk
  feature& f_;
  std::vector<Index>& indexes_;
  const scanned_index* second_index_;
  const uint8_t* second_ = nullptr;  // the chunk being scanned
  int64_t L2_ = 0;
  int64_t progress_offset_ = 0;
  int64_t progress_total_ = 0;
  int64_t handed_tuples_ = 0;  // of the batch handed over last
  bool hits_from_index_ = false;
  hit_judge<Pos> judge_;
  window_hits<Pos, Index> window_source_;
  listed_hits<Pos, Index> listed_source_;
  index_hits<Pos, Index> index_source_;
};

// The longest chunk of `set`, found once per set for the scans on feature f: many short
// records scan the same second file, and a walk over its chunks per record would cost more
// than their scans.
int64_t longest_chunk(const sequence_set& set, feature& f) {
  scan_tables& t = f.scan_buffers;
  if (t.longest_of != &set || t.longest_chunks != set.nbchunks || t.longest_size != set.size) {
    int64_t longest = 0;
    for (int64_t c = 0; c < set.nbchunks; ++c) longest = std::max(longest, set.chunksize[c]);
    t.longest_of = &set;
    t.longest_chunks = set.nbchunks;
    t.longest_size = set.size;
    t.longest_chunk = longest;
  }
  return t.longest_chunk;
}

template <typename Pos, typename Index>
void assemble_with(const uint8_t* query, int64_t query_length, const sequence_set& second,
                   feature& f, const scanned_index* second_index) {
  scanner<Pos, Index> s(scan_kind::multi_chunk, query, query_length, longest_chunk(second, f), f,
                        second_index);
  s.setup();
  bool scanned_any = false;
  for (int64_t c = s.next_chunk_with_hits(second, 0); c < second.nbchunks;
       c = s.next_chunk_with_hits(second, c + 1)) {
    if (scanned_any) s.reset_diagonals();
    scanned_any = true;
    s.scan_chunk(second.data.data() + second.chunkstart[c], second.chunksize[c],
                 second.chunkstart[c], second.size, c);
  }
  s.finish_dots(second);
  if (second.nbchunks > 0) f.hits.subject_chunk = second.nbchunks - 1;
  s.teardown();
}

// One scan of the query against chunks of the second file taken one at a time, in any
// order: the diagonal tables are reset before every chunk after the first, as Assemble does,
// so a chunk gives the same tuple lists whichever chunks this scan took before.
template <typename Pos, typename Index>
class chunk_scan_with : public chunk_scan {
 public:
  chunk_scan_with(const uint8_t* query, int64_t query_length, const sequence_set& second,
                  feature& f, const scanned_index* second_index)
      : second_(second),
        s_(scan_kind::multi_chunk, query, query_length, longest_chunk(second, f), f, second_index) {
    s_.setup();
  }
  ~chunk_scan_with() override { s_.teardown(); }

  void scan(int64_t c) override {
    if (scanned_any_) s_.reset_diagonals();
    scanned_any_ = true;
    s_.scan_chunk(second_.data.data() + second_.chunkstart[c], second_.chunksize[c],
                  second_.chunkstart[c], second_.size, c);
  }

 private:
  const sequence_set& second_;
  scanner<Pos, Index> s_;
  bool scanned_any_ = false;
};

// Calls run.template operator()<Pos, Index>() with the entry type of the diagonal table and
// the query index a scan of a query of query_length against second-file chunks of at most
// longest bases takes: 32-bit entries while they fit, the packed index where it fits.
template <typename Run>
decltype(auto) with_scan_types(int64_t query_length, int64_t longest, const Run& run) {
  if (!narrow_scan(query_length, longest))
    return run.template operator()<int64_t, wide_key_index>();
  if (packed_index_fits(query_length)) return run.template operator()<int32_t, packed_key_index>();
  return run.template operator()<int32_t, key_index>();
}

template <typename Pos, typename Index>
void self_scan_with(scan_kind kind, const uint8_t* query, const uint8_t* chunk, int64_t length,
                    feature& f) {
  scanner<Pos, Index> s(kind, query, length, length, f);
  s.setup();
  s.scan_chunk(chunk, length, 0, length, 0);
  s.teardown();
}

void self_scan(scan_kind kind, const uint8_t* query, const uint8_t* chunk, int64_t length,
               feature& f) {
  with_scan_types(length, length, [&]<typename Pos, typename Index>() {
    self_scan_with<Pos, Index>(kind, query, chunk, length, f);
  });
}

}  // namespace

void Assemble(const uint8_t* query, int64_t query_length, const sequence_set& second, feature& f,
              const scanned_index* second_index) {
  with_scan_types(query_length, longest_chunk(second, f), [&]<typename Pos, typename Index>() {
    assemble_with<Pos, Index>(query, query_length, second, f, second_index);
  });
}

std::unique_ptr<chunk_scan> start_chunk_scan(const uint8_t* query, int64_t query_length,
                                             const sequence_set& second, feature& f,
                                             const scanned_index* second_index) {
  return with_scan_types(query_length, longest_chunk(second, f),
                         [&]<typename Pos, typename Index>() -> std::unique_ptr<chunk_scan> {
                           return std::make_unique<chunk_scan_with<Pos, Index>>(
                               query, query_length, second, f, second_index);
                         });
}

void reverse_self_scan(const uint8_t* query_rev, const uint8_t* chunk, int64_t length, feature& f) {
  self_scan(scan_kind::reverse_self, query_rev, chunk, length, f);
}

void forward_self_scan(const uint8_t* chunk, int64_t length, feature& f) {
  self_scan(scan_kind::forward_self, chunk, chunk, length, f);
}

}  // namespace velk
