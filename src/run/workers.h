// The search of the first set's chunks on the thread pool (base/parallel.h): query workers
// (the turns of one parallel loop, as many as -P allows, see query_worker_count) take the
// chunks in increasing order; each searches a chunk's strands (the forward one as a pool job,
// the other on its own thread), and hands their alignments to the global result list, which
// takes the chunks in increasing order whatever the timing.
//
// How -P's N threads are shared out (the pool keeps the budget; these choices only say how
// much work is offered to it at once): N chunks at a time; with N above the chunks, N over
// (chunks x strands) lanes per strand against a second file of several records, else that
// many hit-processing jobs per strand less one (from three on, one of them lists the scan's
// seed hits ahead of it). A batch goes to the extra jobs only while no class of candidate
// scores that could raise the -O threshold can reach -O, every batch in flight counted in
// full (hits/hand_off.h); a lane scans from no -O counts and is checked against the true
// ones, a record whose log would raise the threshold elsewhere being scanned again in order.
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
  ma_list alignments;
  bool done = false;
};

// Everything the workers share. Thread rule: the sets, the features' addresses and the chunk
// range are fixed before the workers start; the result list is guarded by its own lock, each
// progress counter by its own lock, the waiting lists, next_merge and the report blocks by
// merge_lock.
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

  int64_t chunk_next = 0;  // [chunk_next, chunk_end): first-set chunks to process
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

  // The report's blocks, kReportBlocks whatever -P: chunk c is counted in block c % size, so
  // what a block shows depends on neither the thread count nor which worker took the chunk.
  std::vector<report_block> blocks;
};

// The run report keeps two blocks, as two query workers would give.
inline constexpr std::size_t kReportBlocks = 2;

// The report block that counts chunk c.
std::size_t block_of_chunk(const search_context& ctx, int64_t c);

// The number of query workers (chunks in progress at once) for -P `threads` and `chunks`
// first-set chunks to search: one per thread, but no more than there are chunks.
int64_t query_worker_count(int64_t threads, int64_t chunks);

// The number of scans that share the second file's chunks for one query chunk and strand:
// the threads left to each of `workers` scans in progress, at least 1, at most the chunks.
int64_t scan_lane_count(int64_t threads, int64_t workers, int64_t second_chunks);

// The helper threads that list a scan's seed hits ahead of it, out of the `hit_threads`
// given to each scan: one from three on, when the parameters let hits be listed ahead.
int64_t scan_helper_count(int64_t hit_threads);

// Starts the thread pool for -P and searches the chunks, a query worker per pair of
// features; chunk_next and chunk_end must be set.
void run_search(search_context& ctx);

}  // namespace velk
