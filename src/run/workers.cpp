#include "run/workers.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "group/grouping.h"
#include "hits/hit_detection.h"
#include "output/sorting.h"
#include "seed/pattern.h"
#include "stats/karlin.h"

namespace velk {
namespace {

// The six stage messages printed with -S, in order, each with its own counter and lock.
enum progress_message {
  kGroupingStarted,
  kGroupingFinished,
  kFilteringStarted,
  kFilteringFinished,
  kSortingStarted,
  kSortingFinished
};
constexpr const char* kProgressTexts[6] = {"\n\n grouping   ....  ", "finished\n",
                                           " filtering   ...  ",     "finished\n",
                                           " sorting   .....  ",     "finished\n"};

void progress_message(search_context& ctx, progress_message m) {
  if (gv_selected_chunk == 0) return;
  std::lock_guard<std::mutex> lock(ctx.progress_locks[m]);
  ++ctx.progress_counters[m];
  // With -r 2 the second strand worker to arrive prints, so each message appears once.
  if (ctx.progress_counters[m] >= gv_strand_mode) {
    progress_text(kProgressTexts[m]);
  }
}

void strand_worker(search_context* ctx, feature* f) {
  if (!ctx->single_file || ctx->first->nbchunks > 1) {
    Assemble(f->query_data, f->query_length, *ctx->second, *f);
  } else {
    const uint8_t* chunk = ctx->first->data.data() + ctx->first->chunkstart[f->query_chunk];
    if (f->reverse) {
      reverse_self_scan(f->query_data, chunk, f->query_length, *f);
    } else {
      forward_self_scan(chunk, f->query_length, *f);
    }
  }
  progress_message(*ctx, kGroupingStarted);
  if (f->ma_head != nullptr) group_alignments(*f, ctx->second->size);
  progress_message(*ctx, kGroupingFinished);
  progress_message(*ctx, kFilteringStarted);
  if (f->ma_head != nullptr) filter_MA_list(*f, f->query_data, *ctx->second);
  progress_message(*ctx, kFilteringFinished);
  progress_message(*ctx, kSortingStarted);
  if (f->ma_head != nullptr) sort_MA_list(*f);
  progress_message(*ctx, kSortingFinished);
  const int64_t t = cpu_time_microseconds();
  f->time_postproc += t - f->timer_base;
  f->timer_base = t;
}

void start_strand_worker(search_context& ctx, feature& f) {
  try {
    f.thread = std::thread(strand_worker, &ctx, &f);
  } catch (const std::system_error&) {
    thread_creation_error();
  }
}

// Keeps chunk c's list until every chunk before it is merged, then merges all that are
// ready, in order; adds the chunk's counters to its report block.
void hand_in_chunk(search_context& ctx, int64_t c, MA* head, MA* tail, feature& fwd, feature& rev) {
  std::lock_guard<std::mutex> lock(ctx.merge_lock);
  report_block& block = ctx.blocks[block_of_chunk(ctx, c)];
  move_counts(fwd, block.forward);
  move_counts(rev, block.reverse);
  ctx.waiting[c - ctx.chunk_begin] = chunk_list{head, tail, true};
  while (ctx.next_merge < ctx.chunk_end && ctx.waiting[ctx.next_merge - ctx.chunk_begin].done) {
    chunk_list& ready = ctx.waiting[ctx.next_merge - ctx.chunk_begin];
    MergeSort_MALists(ready.head, ready.tail, ctx.result);
    ready = chunk_list{nullptr, nullptr, true};
    ++ctx.next_merge;
  }
}

// Searches chunk c on the requested strands with the query worker's two features; its
// merged, sorted list goes to head and tail (empty for a record too short for the seeds).
void search_chunk(search_context& ctx, int64_t c, feature& fwd, feature& rev, MA** head,
                  MA** tail) {
  const sequence_set& first = *ctx.first;
  const int64_t L = first.chunksize[c];
  const int64_t start = first.chunkstart[c];
  if (L < gv_seeds.min_span) return;  // no seed fits: warned about before the search
  const int64_t m = statistics_first_length(L, first.size);
  const int64_t n = statistics_second_length(ctx.second->size);
  const int64_t s = computeScoreThreshold(m, n, gv_K, gv_lambda, gv_evalue);
  const bool forward = gv_strand_mode != 1;
  const bool reverse = gv_strand_mode != 0;
  if (forward) {
    prepare_feature(fwd, first.data.data() + start, L, 0, c, s);
    start_strand_worker(ctx, fwd);
  }
  if (reverse) {
    prepare_feature(rev, first.data_rev.data() + start, L, 1, c, s);
    start_strand_worker(ctx, rev);
  }
  if (forward) fwd.thread.join();
  if (reverse) rev.thread.join();
  merge_strand_lists(fwd, rev, head, tail);
  if (gv_sort_family > 4) radix_sort_MA_groups(head, tail, 30);
}

void query_worker(search_context* ctx, int64_t k) {
  feature& fwd = *ctx->features[2 * k];
  feature& rev = *ctx->features[2 * k + 1];
  while (true) {
    int64_t c;
    {
      std::lock_guard<std::mutex> lock(ctx->chunk_lock);
      if (ctx->chunk_next >= ctx->chunk_end) return;
      c = ctx->chunk_next++;
    }
    MA* head = nullptr;
    MA* tail = nullptr;
    search_chunk(*ctx, c, fwd, rev, &head, &tail);
    hand_in_chunk(*ctx, c, head, tail, fwd, rev);
  }
}

}  // namespace

std::size_t block_of_chunk(const search_context& ctx, int64_t c) {
  return static_cast<std::size_t>(c) % ctx.blocks.size();
}

int64_t query_worker_count(int64_t threads, int64_t chunks) {
  return std::min(threads, std::max<int64_t>(chunks, 2));
}

void run_search(search_context& ctx) {
  const auto workers_wanted = static_cast<int64_t>(ctx.features.size() / 2);
  ctx.chunk_begin = ctx.chunk_next;
  ctx.next_merge = ctx.chunk_next;
  ctx.waiting.assign(static_cast<std::size_t>(ctx.chunk_end - ctx.chunk_begin), chunk_list{});
  ctx.blocks.assign(static_cast<std::size_t>(workers_wanted), report_block{});
  std::vector<std::thread> workers(static_cast<std::size_t>(workers_wanted));
  for (int64_t k = 0; k < workers_wanted; ++k) {
    try {
      workers[k] = std::thread(query_worker, &ctx, k);
    } catch (const std::system_error&) {
      thread_creation_error();
    }
  }
  for (std::thread& w : workers) w.join();
}

}  // namespace velk
