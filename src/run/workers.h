// The two levels of worker threads below the main thread: the query workers (as many as
// -P asks, see query_worker_count) share the chunks of the first set; each starts one strand worker
// per requested strand, waits for them, and hands their alignments to the global result list, which
// takes the chunks in increasing order whatever the timing.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "hits/feature.h"
#include "hits/records.h"
#include "output/sorting.h"
#include "run/report.h"
#include "seed/scanned_index.h"
#include "sequence/fasta.h"

namespace velk {

// A query chunk's merged, sorted list, waiting for the chunks before it.
struct chunk_list {
  MA* head = nullptr;
  MA* tail = nullptr;
  bool done = false;
};

// Everything the workers share. Thread rule: the sets and the features' addresses are
// fixed before the workers start; chunk_next is guarded by chunk_lock, the result list by its
// own lock, each progress counter by its own lock, the waiting lists, next_merge and the
// report blocks by merge_lock.
struct search_context {
  const sequence_set* first = nullptr;   // query side, with data_rev
  const sequence_set* second = nullptr;  // scanned side (the same set with one file)
  bool single_file = false;
  // Query worker k uses features[2k] (forward) and features[2k + 1] (reverse).
  std::vector<feature*> features;
  // lanes[i]: the contexts of the scans that share the second file's chunks for features[i]
  // (none when one scan takes them all, see scan_lane_count).
  std::vector<std::vector<feature*>> lanes;
  // The second file's key index, built when many query chunks are short (see run_search).
  scanned_index second_index;

  std::mutex chunk_lock;
  int64_t chunk_next = 0;  // [chunk_next, chunk_end): first-set chunks still to process
  int64_t chunk_end = 0;

  std::mutex progress_locks[6];
  int32_t progress_counters[6] = {};

  result_list result;

  // A chunk's list is merged into the result only after every chunk before it, so that
  // the result is what one worker taking the chunks in increasing order would build.
  std::mutex merge_lock;
  int64_t chunk_begin = 0;          // the first chunk of the queue
  std::vector<chunk_list> waiting;  // by chunk - chunk_begin
  int64_t next_merge = 0;           // the next chunk to merge into the result

  // The report's blocks, one per query worker: chunk c is counted in block c % size, so
  // what a block shows does not depend on which worker took the chunk.
  std::vector<report_block> blocks;
};

// The report block that counts chunk c.
std::size_t block_of_chunk(const search_context& ctx, int64_t c);

// The number of query workers for -P `threads` and `chunks` first-set chunks to search: one
// per thread, but no more than there are chunks, and the two of the default even for a
// single chunk, so that -P 2 keeps the layout and the report it has always had.
int64_t query_worker_count(int64_t threads, int64_t chunks);

// The number of scans that share the second file's chunks for one query chunk and strand:
// the threads left to each of `workers` query workers, at least 1, at most the chunks.
int64_t scan_lane_count(int64_t threads, int64_t workers, int64_t second_chunks);

// Starts the query workers, one per pair of features, and waits for them; chunk_next and
// chunk_end must be set.
void run_search(search_context& ctx);

}  // namespace velk
