#include "run/limits.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "seed/pattern.h"

namespace velk {
namespace {

// Fewer arenas than busy threads make them wait on each other's malloc locks.
constexpr int64_t kMinMallocArenas = 4;
constexpr int64_t kMaxMallocArenas = 32;
constexpr std::size_t kThreadStack = std::size_t{2} << 20;

// Random hits allowed when they chain without end: each costs a tuple (about 48 bytes)
// kept until the end of the scan, so this is about 800 MB per strand.
constexpr double kMaxChainedHits = 16777216.0;

// Light patterns (a hit has a random neighbour with at least this probability) may build
// this many chains of random hits per strand: each is aligned, and their queue outgrows the
// hit processing (-p '####' on two 270 kb records: 195 million chains, 2.6 GB, 100 s).
constexpr double kLightNeighbours = 1.0 / 16.0;
constexpr double kMaxRandomChains = 8388608.0;  // 2^23

std::string number(double v) { return std::to_string(static_cast<int64_t>(v)); }

}  // namespace

void limit_thread_resources(int64_t threads) {
  mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(threads, kMinMallocArenas, kMaxMallocArenas)));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  if (pthread_attr_setstacksize(&attr, kThreadStack) == 0) pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

void check_grouping_passes() {
  if (params().gv_window_coef <= 1.0 || params().gv_window_min < 0 ||
      params().gv_window_min > params().gv_window_max)
    return;
  // The sizes the grouping takes, as it grows them: trunc(w * coef) + 1.
  double w = static_cast<double>(params().gv_window_min);
  int64_t passes = 1;
  while (true) {
    w = std::trunc(w * params().gv_window_coef) + 1.0;
    if (w > static_cast<double>(params().gv_window_max) || w > 2147483647.0) return;
    if (++passes > kMaxGroupingPasses) break;
  }
  command_line_error({"-W ", std::to_string(params().gv_window_min), ",",
                      std::to_string(params().gv_window_max), " needs more than ",
                      std::to_string(kMaxGroupingPasses),
                      " grouping passes over each run of alignments with this -w: raise -w or "
                      "narrow -W"});
}

int64_t searched_first_bases(const sequence_set& first) {
  int64_t begin = 0;
  int64_t end = first.nbchunks;
  if (params().gv_selected_chunk >= 1 && params().gv_selected_chunk <= first.nbchunks) {
    begin = params().gv_selected_chunk - 1;
    end = params().gv_selected_chunk;
  }
  int64_t searched = 0;
  for (int64_t c = begin; c < end; ++c) searched += first.chunksize[c];
  return searched;
}

void check_seed_work(const sequence_set& first, const sequence_set& second) {
  const int64_t searched = searched_first_bases(first);
  // Key tables need no bound: beyond the direct table's, a record's index takes memory in
  // proportion to the record (seed/key_index.h).
  double hit_rate = 0.0;  // expected random hits per pair of positions, all patterns
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    hit_rate += std::ldexp(1.0, -static_cast<int>(gv_seeds.weight[i]));
  }
  // Expected earlier hits a hit finds within rho on its 2 delta + 1 diagonals: from 1 on,
  // chains never close and every hit stays in memory.
  const double neighbours = static_cast<double>(2 * params().gv_delta + 1) *
                            static_cast<double>(params().gv_rho + 1) * hit_rate;
  const double hits = static_cast<double>(searched) * static_cast<double>(second.size) * hit_rate;
  if (neighbours >= 1.0 && hits > kMaxChainedHits) {
    command_line_error({"the seed patterns are too light for these inputs: about ", number(hits),
                        " random hits would chain without end and stay in memory: give "
                        "heavier patterns with -p"});
  }
  const double chains = hits * std::min(neighbours, 1.0);
  if (neighbours >= kLightNeighbours && chains > kMaxRandomChains) {
    command_line_error({"the seed patterns are too light for these inputs: about ", number(chains),
                        " chains of random hits would be built and aligned: give heavier "
                        "patterns with -p"});
  }
}

}  // namespace velk
