// The two levels of worker threads below the main thread: two query workers share the
// chunks of the first set; each starts one strand worker per requested strand, waits for
// them, and merges their alignments into the global result list.
#pragma once

#include <cstdint>
#include <mutex>

#include "hits/feature.h"
#include "hits/records.h"
#include "output/sorting.h"
#include "sequence/fasta.h"

namespace velk {

// Everything the workers share. Thread rule: the sets and the features' addresses are
// fixed before the workers start; chunk_next is guarded by chunk_lock, the result list by its
// own lock, each progress counter by its own lock.
struct search_context {
  const sequence_set* first = nullptr;   // query side, with data_rev
  const sequence_set* second = nullptr;  // scanned side (the same set with one file)
  bool single_file = false;
  feature* features[4] = {};

  std::mutex chunk_lock;
  int64_t chunk_next = 0;  // [chunk_next, chunk_end): first-set chunks still to process
  int64_t chunk_end = 0;

  std::mutex progress_locks[6];
  int32_t progress_counters[6] = {};

  result_list result;

  int64_t selected_worker = 0;  // the query worker that took the -S chunk
};

// Starts the two query workers and waits for both.
void run_search(search_context& ctx);

}  // namespace velk
