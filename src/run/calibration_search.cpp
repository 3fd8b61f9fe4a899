#include "run/calibration_search.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "group/grouping.h"
#include "hits/feature.h"
#include "hits/hit_detection.h"
#include "hits/records.h"
#include "output/sorting.h"
#include "sequence/fasta.h"
#include "stats/karlin.h"
#include "stats/random_bases.h"

namespace velk {
namespace {

// One pair of 300 000 x 200 000 bases: some fifty chance alignments near the top of the
// sample, for about 2 % of the search of a pair of 2 Mb genomes.
constexpr int64_t kFirstLength = 300000;
constexpr int64_t kSecondLength = 200000;
constexpr int64_t kPairs = 1;
constexpr uint64_t kSeed = 0x2545f4914f6cdd1dULL;

// One chunk of random bases (codes 0 to 3 are A, C, G, T).
void random_set(random_bits& r, const base_model& model, int64_t n, sequence_set& set) {
  set.filename = "random";
  const std::vector<uint8_t> bases = random_bases(r, model, n);
  set.data.assign(bases.begin(), bases.end());
  set.size = n;
  set.nbchunks = 1;
  set.chunkname = {"random"};
  set.chunksize = {n};
  set.chunkstart = {0};
}

std::vector<int64_t> search_pair(const base_model background[2], int64_t pair, int64_t threshold,
                                 feature* f) {
  random_bits r = random_bits::of_pair(kSeed, static_cast<uint64_t>(pair));
  sequence_set first, second;
  random_set(r, background[0], kFirstLength, first);
  random_set(r, background[1], kSecondLength, second);
  prepare_feature(*f, first.data.data(), kFirstLength, 0, 0, threshold);
  f->dots_printed = int64_t{1} << 40;  // no progress dots
  Assemble(first.data.data(), kFirstLength, second, *f);
  if (f->hits.alignments.head != nullptr) group_alignments(*f, second.size);
  if (f->hits.alignments.head != nullptr) filter_strand_list(*f, first.data.data(), second);
  std::vector<int64_t> scores;
  for (MA* ma = f->hits.alignments.head; ma != nullptr;) {
    MA* next = ma->next;
    scores.push_back(ma->score);
    free_MA(ma, f->hits.tuples);
    ma = next;
  }
  return scores;
}

}  // namespace

chance_search search_random_pairs(const base_model background[2], double evalue, int64_t threads) {
  const int64_t threshold =
      computeScoreThreshold(kFirstLength, kSecondLength, params().gv_K, params().gv_lambda, evalue);
  std::vector<std::vector<int64_t>> found(static_cast<std::size_t>(kPairs));
  const int64_t used = std::clamp<int64_t>(threads, 1, kPairs);
  // Like the run's features, these live to the end of the process (run() is called once),
  // reachable from a vector that is never destroyed.
  static std::vector<feature*>& features = *new std::vector<feature*>;
  features.assign(static_cast<std::size_t>(used), nullptr);
  for (feature*& f : features) InitFeature(&f);
  // Each turn k searches on a feature of its own.
  parallel_for(kPairs, used, [&](int64_t p, int64_t k) {
    found[static_cast<std::size_t>(p)] =
        search_pair(background, p, threshold, features[static_cast<std::size_t>(k)]);
  });
  chance_search out;
  for (const std::vector<int64_t>& v : found)
    out.scores.insert(out.scores.end(), v.begin(), v.end());
  out.area = static_cast<double>(kPairs) * static_cast<double>(kFirstLength) *
             static_cast<double>(kSecondLength);
  return out;
}

}  // namespace velk
