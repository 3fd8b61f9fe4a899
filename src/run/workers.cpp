#include "run/workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "base/diagnostics.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "group/contained.h"
#include "group/grouping.h"
#include "group/split_joins.h"
#include "hits/hit_detection.h"
#include "hits/output_limit.h"
#include "hits/records.h"
#include "output/sorting.h"
#include "seed/pattern.h"
#include "stats/karlin.h"
#include "stats/score_threshold.h"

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
  if (params().gv_selected_chunk == 0) return;
  std::lock_guard<std::mutex> lock(ctx.progress_locks[m]);
  ++ctx.progress_counters[m];
  // With -r 2 the second strand worker to arrive prints, so each message appears once.
  if (ctx.progress_counters[m] >= params().gv_strand_mode) {
    progress_text(kProgressTexts[m]);
  }
}

// Scan lanes: the chunks of the second file shared between several scans of one query chunk
// and strand. Each lane scans the chunks it takes as a guess: from the threshold the chunk
// starts with and no -O candidate counted, logging its candidates. The strand's own thread
// takes the chunks in order: a chunk whose log gives the same threshold at every step from
// the true counts (always, unless -O bites) is taken as it is; any other chunk is scanned
// again from the true state. So the lists, counters and messages are those of one scan
// taking the chunks in order.
struct lane_chunk {
  ma_list alignments;
  std::vector<uint8_t> log;  // bit lengths of the -O candidates
  work_counts totals;
  bool done = false;
};

// Thread rule: next, every `done`, keys_counted and setup are guarded by lock; a
// lane_chunk's other fields are written by the lane that took the chunk before it sets done,
// read by the strand's thread after.
struct lane_share {
  std::mutex lock;
  std::condition_variable ready;
  int64_t next = 0;
  std::vector<lane_chunk> chunks;
  // Every lane builds the same index: its removed keys are counted once, by the first.
  bool keys_counted = false;
  work_counts setup;  // the indexing of the lanes
};

// What a lane scans: the strand's query chunk as prepared, copied before the lanes start,
// since the strand's thread goes on writing its feature.
struct lane_task {
  const uint8_t* query_data;
  int64_t query_length;
  int64_t reverse;
  int64_t query_chunk;
  int64_t start_threshold;
  const scanned_index* second_index;
};

// True, and the keys counted from now on, when no index built for the lanes has counted its
// removed keys yet.
bool first_to_count_keys(lane_share& share) {
  std::lock_guard<std::mutex> lock(share.lock);
  const bool first = !share.keys_counted;
  share.keys_counted = true;
  return first;
}

void lane_body(const sequence_set* second, lane_task task, feature* lane, lane_share* share) {
  {
    // A lane that starts once every chunk is taken would only build its index.
    std::lock_guard<std::mutex> lock(share->lock);
    if (share->next >= second->nbchunks) return;
  }
  const int64_t start_threshold = task.start_threshold;
  prepare_feature(*lane, task.query_data, task.query_length, task.reverse, task.query_chunk,
                  start_threshold);
  lane->dots_printed = int64_t{1} << 40;  // the strand's thread prints the dots
  std::unique_ptr<chunk_scan> scan =
      start_chunk_scan(lane->query_data, lane->query_length, *second, *lane, task.second_index);
  if (!first_to_count_keys(*share)) lane->nb_keys_removed = 0;
  work_counts setup;
  move_counts(*lane, setup);
  while (true) {
    int64_t c;
    {
      std::lock_guard<std::mutex> lock(share->lock);
      if (share->next >= second->nbchunks) break;
      c = share->next++;
    }
    lane_chunk& r = share->chunks[static_cast<std::size_t>(c)];
    lane->hits.alignments = ma_list{};
    lane->hits.score_threshold = start_threshold;
    std::fill(std::begin(lane->hits.MAcount), std::end(lane->hits.MAcount), 0);
    lane->hits.candidate_log = &r.log;
    scan->scan(c);
    lane->hits.candidate_log = nullptr;
    r.alignments = lane->hits.alignments;
    move_counts(*lane, r.totals);
    {
      std::lock_guard<std::mutex> lock(share->lock);
      r.done = true;
    }
    share->ready.notify_all();
  }
  scan.reset();
  move_counts(*lane, setup);
  std::lock_guard<std::mutex> lock(share->lock);
  add_counts(setup, share->setup);
}

// The strand's own thread takes the chunks in order: a chunk no lane has taken yet it scans
// itself from the true state (all of them when the pool has no thread free for the lanes),
// the others it waits for and checks.
void scan_in_lanes(const sequence_set& second, const scanned_index* second_index, feature& f,
                   const std::vector<feature*>& lanes) {
  f.timer.set = false;  // the lanes time themselves; a scan again on f reads the clock anew
  lane_share share;
  share.chunks.resize(static_cast<std::size_t>(second.nbchunks));
  const lane_task task{f.query_data,       f.query_length,         f.hits.reverse,
                       f.hits.query_chunk, f.hits.score_threshold, second_index};
  std::vector<std::unique_ptr<pool_job>> jobs;
  try {
    for (feature* lane : lanes) {
      jobs.push_back(std::make_unique<pool_job>());
      jobs.back()->submit(
          [&second, task, lane, &share] { lane_body(&second, task, lane, &share); });
    }
  } catch (const std::bad_alloc&) {
    allocation_error("lanes");
  }
  limit_state guess;
  guess.threshold = f.hits.score_threshold;
  limit_state truth = guess;
  std::copy(std::begin(f.hits.MAcount), std::end(f.hits.MAcount), truth.count);
  std::unique_ptr<chunk_scan> again;  // made for the first chunk scanned here
  for (int64_t c = 0; c < second.nbchunks; ++c) {
    lane_chunk& r = share.chunks[static_cast<std::size_t>(c)];
    bool mine = false;
    {
      std::unique_lock<std::mutex> lock(share.lock);
      if (share.next == c) {
        share.next = c + 1;
        mine = true;
      } else {
        share.ready.wait(lock, [&r] { return r.done; });
      }
    }
    if (!mine && replay_candidates(r.log, guess, truth)) {
      f.hits.alignments.splice(r.alignments);
      add_counts(r.totals, f);
      progress_dots(second.chunkstart[c] + second.chunksize[c], second.size, f.hits.query_chunk,
                    f.dots_printed);
      continue;
    }
    for (MA* ma = r.alignments.head; ma != nullptr;) {
      MA* next = ma->next;
      free_MA(ma, f.hits.tuples);
      ma = next;
    }
    if (!again) {
      const int64_t keys = f.nb_keys_removed;
      again = start_chunk_scan(f.query_data, f.query_length, second, f, second_index);
      if (!first_to_count_keys(share)) f.nb_keys_removed = keys;
    }
    f.hits.score_threshold = truth.threshold;
    std::copy(std::begin(truth.count), std::end(truth.count), f.hits.MAcount);
    again->scan(c);
    truth.threshold = f.hits.score_threshold;
    std::copy(std::begin(f.hits.MAcount), std::end(f.hits.MAcount), truth.count);
  }
  for (std::unique_ptr<pool_job>& job : jobs) job->withdraw();
  again.reset();
  add_counts(share.setup, f);
  f.hits.score_threshold = truth.threshold;
  std::copy(std::begin(truth.count), std::end(truth.count), f.hits.MAcount);
  f.timer.base = cpu_time_microseconds();
}

void raise_to_final_threshold(const search_context& ctx, feature& f) {
  const int64_t m = statistics_first_length(f.query_length, ctx.first->size);
  const int64_t n = statistics_second_length(ctx.second->size);
  f.hits.score_threshold = std::max(f.hits.score_threshold, final_threshold(m, n));
}

void strand_worker(search_context* ctx, feature* f) {
  const std::vector<feature*>& lanes = ctx->lanes[static_cast<std::size_t>(
      std::find(ctx->features.begin(), ctx->features.end(), f) - ctx->features.begin())];
  if (!ctx->single_file || ctx->first->nbchunks > 1) {
    if (lanes.size() > 1) {
      scan_in_lanes(*ctx->second, &ctx->second_index, *f, lanes);
    } else {
      Assemble(f->query_data, f->query_length, *ctx->second, *f, &ctx->second_index);
    }
  } else {
    const uint8_t* chunk = ctx->first->data.data() + ctx->first->chunkstart[f->hits.query_chunk];
    if (f->hits.reverse) {
      reverse_self_scan(f->query_data, chunk, f->query_length, *f);
    } else {
      forward_self_scan(chunk, f->query_length, *f);
    }
  }
  const bool any_alignment = f->hits.alignments.head != nullptr;
  progress_message(*ctx, kGroupingStarted);
  if (f->hits.alignments.head != nullptr) group_alignments(*f, ctx->second->size);
  progress_message(*ctx, kGroupingFinished);
  progress_message(*ctx, kFilteringStarted);
  // --split-joins tells the parts that will be reported by the final threshold.
  if (params().gv_calibrated) raise_to_final_threshold(*ctx, *f);
  if (params().gv_split_joins && f->hits.alignments.head != nullptr)
    split_joins(f->hits.alignments, f->hits.tuples, f->hits.score_threshold, f->query_data,
                *ctx->second);
  if (f->hits.alignments.head != nullptr) filter_strand_list(*f, f->query_data, *ctx->second);
  if (params().gv_drop_contained && f->hits.alignments.head != nullptr) {
    drop_contained(f->hits.alignments, f->hits.tuples, params().gv_delta,
                   params().gv_split_joins ? kSplitJointGap : -1);
  }
  progress_message(*ctx, kFilteringFinished);
  progress_message(*ctx, kSortingStarted);
  if (f->hits.alignments.head != nullptr) sort_MA_list(f->hits.alignments);
  progress_message(*ctx, kSortingFinished);
  // Without alignments there was nothing to post-process: a clock reading would cost more
  // than the moment it measures (many short records).
  if (!any_alignment) return;
  const int64_t t = cpu_time_microseconds();
  f->time_postproc += t - f->timer.base;
  f->timer.base = t;
}

void start_strand_worker(search_context& ctx, feature& f) {
  try {
    f.threads.strand_job.submit([&ctx, &f] { strand_worker(&ctx, &f); });
  } catch (const std::bad_alloc&) {
    allocation_error("strand_job");
  }
}

// Keeps chunk c's list until every chunk before it is merged, then merges all that are
// ready, in order; adds the chunk's counters to its report block.
void hand_in_chunk(search_context& ctx, int64_t c, ma_list list, feature& fwd, feature& rev) {
  std::lock_guard<std::mutex> lock(ctx.merge_lock);
  report_block& block = ctx.blocks[block_of_chunk(ctx, c)];
  move_counts(fwd, block.forward);
  move_counts(rev, block.reverse);
  ctx.waiting[c - ctx.chunk_begin] = chunk_list{list, true};
  while (ctx.next_merge < ctx.chunk_end && ctx.waiting[ctx.next_merge - ctx.chunk_begin].done) {
    chunk_list& ready = ctx.waiting[ctx.next_merge - ctx.chunk_begin];
    MergeSort_MALists(ready.alignments, ctx.result);
    ready = chunk_list{ma_list{}, true};
    ++ctx.next_merge;
  }
}

// Records shorter than this are searched on one strand after the other when the second
// file's index is built.
constexpr int64_t kInTurnLength = 1024;

// Searches chunk c on the requested strands with the query worker's two features; its
// merged, sorted list goes to `list` (empty for a record too short for the seeds).
// True when both strands were searched in this thread, one after the other; `after_in_turn`
// says the worker's previous chunk was.
bool search_chunk(search_context& ctx, int64_t c, feature& fwd, feature& rev, ma_list& list,
                  bool after_in_turn) {
  const sequence_set& first = *ctx.first;
  const int64_t L = first.chunksize[c];
  const int64_t start = first.chunkstart[c];
  if (L < gv_seeds.min_span) return false;  // no seed fits: warned about before the search
  const int64_t m = statistics_first_length(L, first.size);
  const int64_t n = statistics_second_length(ctx.second->size);
  const int64_t s = search_threshold(m, n);
  const bool forward = params().gv_strand_mode != 1;
  const bool reverse = params().gv_strand_mode != 0;
  if (forward) prepare_feature(fwd, first.data.data() + start, L, 0, c, s);
  if (reverse) prepare_feature(rev, first.data_rev.data() + start, L, 1, c, s);
  // The query worker would only wait: it searches the reverse strand (or the only one)
  // itself, which saves a thread start and exit per record (many short records). A record
  // whose hits come from the second file's index is searched on both strands in turn: its
  // work is smaller than a thread start.
  const bool in_turn =
      (ctx.second_index.built() && L < kInTurnLength) || params().gv_strands_in_turn;
  if (in_turn && after_in_turn) {
    // The last clock reading of the previous record, a moment ago on this thread.
    feature& starting = forward ? fwd : rev;
    starting.timer.base = (reverse ? rev : fwd).timer.base;
    starting.timer.set = true;
  }
  if (forward && reverse && !in_turn) start_strand_worker(ctx, fwd);
  // Strands in turn share one set of scan tables: the forward strand's go to the reverse
  // strand and come back for the next record (a thread's short records then keep half the
  // tables warm in its cache).
  const bool share_tables = forward && reverse && in_turn;
  if (forward && reverse && in_turn) {
    strand_worker(&ctx, &fwd);
    rev.timer.base = fwd.timer.base;
    rev.timer.set = true;
  }
  if (share_tables) std::swap(fwd.scan_buffers, rev.scan_buffers);
  strand_worker(&ctx, reverse ? &rev : &fwd);
  if (share_tables) std::swap(fwd.scan_buffers, rev.scan_buffers);
  if (forward && reverse && !in_turn) fwd.threads.strand_job.wait();
  list = merge_strand_lists(fwd.hits.alignments, rev.hits.alignments);
  if (params().gv_sort_family > 4) radix_sort_MA_groups(list, 30);
  return in_turn;
}

}  // namespace

std::size_t block_of_chunk(const search_context& ctx, int64_t c) {
  return static_cast<std::size_t>(c) % ctx.blocks.size();
}

int64_t query_worker_count(int64_t threads, int64_t chunks) {
  return std::clamp<int64_t>(chunks, 1, threads);
}

int64_t scan_lane_count(int64_t threads, int64_t workers, int64_t second_chunks) {
  return std::clamp<int64_t>(threads / workers, 1, second_chunks);
}

int64_t scan_helper_count(int64_t hit_threads) {
  return hit_threads >= 3 && params().gv_list_hits_ahead ? 1 : 0;
}

namespace {

// True when the second file's key index pays: at least kShortChunksForIndex query chunks
// are short enough that their seed hits would be far fewer than the second file's windows.
constexpr int64_t kShortChunksForIndex = 4;

// Query chunks shorter than this may take their hits from the second file's key index.
int64_t short_chunk_length() {
  int64_t lightest = gv_seeds.weight[0];
  for (int64_t i = 1; i < gv_seeds.count; ++i) lightest = std::min(lightest, gv_seeds.weight[i]);
  if (lightest > 40) return 0;  // no query chunk is that short next to the key space
  return (int64_t{1} << lightest) / 16;
}

bool second_index_pays(const search_context& ctx) {
  const int64_t short_length = short_chunk_length();
  int64_t short_chunks = 0;
  for (int64_t c = ctx.chunk_next; c < ctx.chunk_end; ++c) {
    if (ctx.first->chunksize[c] < short_length && ++short_chunks >= kShortChunksForIndex) break;
  }
  return short_chunks >= kShortChunksForIndex && scanned_index_fits(*ctx.second);
}

// The second file's window keys are worth reading from a table when at least this many scans
// of it would each gather them again. With the key index at hand, the short query chunks
// take their hits from it and do not count.
constexpr int64_t kScansForWindowKeys = 8;

bool window_keys_pay(const search_context& ctx) {
  const int64_t short_length = ctx.second_index.built() ? short_chunk_length() : 0;
  int64_t scans = 0;
  for (int64_t c = ctx.chunk_next; c < ctx.chunk_end && scans < kScansForWindowKeys; ++c) {
    if (ctx.first->chunksize[c] >= short_length) scans += params().gv_strand_mode == 2 ? 2 : 1;
  }
  return scans >= kScansForWindowKeys && window_keys_fit(*ctx.second);
}

}  // namespace

void run_search(search_context& ctx) {
  start_thread_pool(params().gv_threads);
  const int64_t threads = pool_threads();
  const auto workers_wanted = static_cast<int64_t>(ctx.features.size() / 2);
  const bool multi_chunk_scan = !ctx.single_file || ctx.first->nbchunks > 1;
  if (multi_chunk_scan && second_index_pays(ctx))
    build_scanned_index(*ctx.second, ctx.second_index);
  if (multi_chunk_scan && window_keys_pay(ctx)) build_window_keys(*ctx.second, ctx.second_index);
  const int64_t strands = params().gv_strand_mode == 2 ? 2 : 1;
  const int64_t lanes =
      multi_chunk_scan ? scan_lane_count(threads, workers_wanted * strands, ctx.second->nbchunks)
                       : 1;
  // Threads that the records in progress leave over (one scan per strand, each with a
  // hit-processing job) go to more hit-processing jobs per strand, unless lanes take them.
  const int64_t in_progress = std::min(workers_wanted, ctx.chunk_end - ctx.chunk_next);
  const int64_t hit_threads = lanes > 1 || in_progress < 1
                                  ? 1
                                  : std::max<int64_t>(1, threads / (in_progress * strands) - 1);
  // From three on, one of them may list the scan's seed hits ahead of it instead.
  const int64_t scan_helpers = scan_helper_count(hit_threads);
  for (feature* f : ctx.features) {
    f->threads.hit_threads = hit_threads - scan_helpers;
    f->threads.scan_helpers = scan_helpers;
  }
  // The lane contexts live to the end of the run, as the features do: the records they
  // produce keep their tuples.
  ctx.lanes.assign(ctx.features.size(), {});
  if (lanes > 1) {
    for (std::vector<feature*>& l : ctx.lanes) {
      l.assign(static_cast<std::size_t>(lanes), nullptr);
      for (feature*& f : l) InitFeature(&f);
    }
  }
  ctx.chunk_begin = ctx.chunk_next;
  ctx.next_merge = ctx.chunk_next;
  ctx.waiting.assign(static_cast<std::size_t>(ctx.chunk_end - ctx.chunk_begin), chunk_list{});
  ctx.blocks.assign(kReportBlocks, report_block{});
  // Query worker k searches the records it takes with features 2k and 2k + 1, one at a time
  // and in increasing order; `in_turn` is whether its last record had both strands searched
  // on its thread.
  std::vector<uint8_t> in_turn(static_cast<std::size_t>(workers_wanted), 0);
  parallel_for(ctx.chunk_end - ctx.chunk_begin, workers_wanted, [&](int64_t i, int64_t k) {
    feature& fwd = *ctx.features[static_cast<std::size_t>(2 * k)];
    feature& rev = *ctx.features[static_cast<std::size_t>(2 * k + 1)];
    const int64_t c = ctx.chunk_begin + i;
    ma_list list;
    in_turn[static_cast<std::size_t>(k)] =
        search_chunk(ctx, c, fwd, rev, list, in_turn[static_cast<std::size_t>(k)] != 0);
    hand_in_chunk(ctx, c, list, fwd, rev);
  });
}

}  // namespace velk
