#include "hits/hit_judge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_detection.h"
#include "hits/records.h"
#include "hits/scan_tables.h"
#include "hits/work_counts.h"
#include "seed/pattern.h"
#include "support/clean_state.h"
#include "support/sequences.h"
#include "support/tuples.h"

namespace velk {
namespace {

using velk_test::chain_of;
using velk_test::tuple_view;

constexpr int64_t kRho = 30;
constexpr int64_t kDelta = 2;
constexpr int64_t kSpan = 7;
constexpr int64_t kLength = 300;  // of the query and the second chunk: the diagonal offset

// A seed hit of the solid 7-base pattern: the window ending at e on plain diagonal d.
struct hit {
  int64_t e, d;
};

// The judge alone, fed hits by hand, with its tables, a tuple pool and counts: no feature,
// no index, no source and no hand-off. What it leaves in its queue and counts.
class HitJudge : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    set_patterns({"#######"});
    mutable_params().gv_rho = kRho;
    mutable_params().gv_delta = kDelta;
    mutable_params().gv_rho_delta_1 = kRho + kDelta + 1;
    initialise_deltashift();
  }

  // The chains of the queued lists after judging `hits` in order, in plain diagonals.
  std::vector<std::vector<tuple_view>> judge(scan_kind kind, const std::vector<hit>& hits,
                                             const std::vector<uint8_t>& query,
                                             const std::vector<uint8_t>& second,
                                             int64_t threshold = 0) {
    const auto length = static_cast<int64_t>(query.size());
    std::unique_ptr<tuple_list> head(CreateTupleList(nullptr, true));
    tuple_list* tail = head.get();
    hit_judge<int32_t> judge(kind, query.data(), length, static_cast<int64_t>(second.size()),
                             tables_, judged_output{pool_, tail, counts_});
    judge.setup();
    judge.start_chunk(second.data(), static_cast<int64_t>(second.size()));
    judge.set_threshold(threshold);
    for (const hit& h : hits) {
      const int64_t q = h.e - h.d;
      judge.judge(h.e - kSpan, h.e, q, kSpan);
    }
    std::vector<std::vector<tuple_view>> chains;
    for (tuple_list* l = head->next; l != nullptr;) {
      std::vector<tuple_view> c = chain_of(l->tuples);
      for (tuple_view& t : c) t.diag -= judge.diagonal_offset();
      chains.push_back(c);
      tuple_list* next = l->next;
      pool_.release_chain(l->tuples);
      pool_.release_list(l);
      l = next;
    }
    EXPECT_EQ(judge.diagonal_offset(), length);
    judge.finish();
    return chains;
  }

  scan_tables tables_;
  tuple_pool pool_;
  work_counts counts_;
};

// -c 2, rho 30, delta 2: a hit counts with an earlier one within rho on a diagonal within
// delta; a tuple grows while the next hit overlaps it or follows within span + 1.
TEST_F(HitJudge, HitsWithANeighbourChainIntoTuples) {
  const struct {
    const char* name;
    std::vector<hit> hits;
    std::vector<std::vector<tuple_view>> chains;
    int64_t chains_built;
  } cases[] = {
      {"an isolated hit", {{100, 20}}, {}, 0},
      {"the next window: one tuple grows", {{100, 20}, {101, 20}}, {{{101, 20, 8}}}, 1},
      {"a gap of span + 1 still grows it", {{100, 20}, {108, 20}}, {{{108, 20, 15}}}, 1},
      {"a wider gap within rho: two tuples",
       {{100, 20}, {109, 20}},
       {{{100, 20, 7}, {109, 20, 7}}},
       1},
      {"beyond rho: two isolated hits", {{100, 20}, {131, 20}}, {}, 0},
      {"a diagonal delta away joins", {{100, 20}, {110, 22}}, {{{100, 20, 7}, {110, 22, 7}}}, 1},
      {"a diagonal beyond delta does not", {{100, 20}, {110, 23}}, {}, 0},
      // Shifts are tried 0, -1, +1, -2, +2: of two neighbours (too far apart to join each
      // other) the one on the lower diagonal wins.
      {"the negative shift first",
       {{100, 18}, {100, 22}, {105, 20}},
       {{{100, 18, 7}, {105, 20, 7}}},
       1},
      {"a third hit grows the chain's own tuple",
       {{100, 20}, {110, 22}, {112, 22}},
       {{{100, 20, 7}, {112, 22, 9}}},
       1},
  };
  const std::vector<uint8_t> bases = velk_test::codes(std::string(kLength, 'A'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge(scan_kind::multi_chunk, c.hits, bases, bases), c.chains);
    EXPECT_EQ(counts_.nb_single_hits, static_cast<int64_t>(c.hits.size()));
    EXPECT_EQ(counts_.nb_chains_built, c.chains_built);
    counts_ = work_counts{};
  }
}

// -c 1: a hit without a neighbour counts alone when its ungapped extension scores above the
// threshold; the tuple spans the extension.
TEST_F(HitJudge, ASingleHitCountsByItsUngappedExtension) {
  mutable_params().gv_hit_criterion = 1;
  const std::vector<uint8_t> bases = velk_test::codes("ACGTTGCAACGGTCATGCATGCCATGACTGACGTACGTAG");
  const int64_t n = static_cast<int64_t>(bases.size());
  EXPECT_EQ(judge(scan_kind::multi_chunk, {{17, 0}}, bases, bases, 0),
            (std::vector<std::vector<tuple_view>>{{{n, 0, n}}}));
  EXPECT_EQ(counts_.nb_single_hit_tests, 1);
  EXPECT_EQ(counts_.nb_single_hit_extensions, 1);
  EXPECT_TRUE(judge(scan_kind::multi_chunk, {{17, 0}}, bases, bases, 1000000).empty());
  EXPECT_EQ(counts_.nb_single_hit_tests, 2);
  EXPECT_EQ(counts_.nb_single_hit_extensions, 1);
}

}  // namespace
}  // namespace velk
