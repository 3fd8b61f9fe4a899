#include "hits/hit_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_state.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/lone_hit_state.h"
#include "support/sequences.h"
#include "support/tuples.h"

namespace velk {
namespace {

using bases = std::vector<uint8_t>;

bases encode(const std::string& text) { return velk_test::codes(text); }

// Codes 0..3 are A, C, G, T.
bases random_bases(std::mt19937& rng, std::size_t n) {
  bases b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % 4);
  return b;
}

TEST(Entropy, SmallSequences) {
  const struct {
    const char* seq;
    int64_t start, length;
    double bits;
  } cases[] = {
      {"AAAA", 0, 4, 0.0},                  // poly-A followed by another A
      {"AAAAC", 0, 5, 0.9182958340544896},  // AAA, AAA, AAC
      {"ACGTAC", 0, 6, 2.0},                // four distinct trinucleotides
      {"TTACGTTT", 2, 4, 1.0},              // ACG, CGT
      {"ANAC", 0, 4, 1.0},                  // N counts as A: AAA, AAC
      {"ACGTA", 0, 6, std::log2(3.0)},      // ACG, CGT, GTA; TA+ lies past the end
      {"ACGTA", 2, 4, 0.0},                 // only GTA lies inside
      {"AC", 0, 3, 0.0},                    // no trinucleotide inside the sequence
      {"ACGT", 1, 1, 0.0},                  // span shorter than a trinucleotide
  };
  for (const auto& c : cases) {
    const bases b = encode(c.seq);
    EXPECT_NEAR(Entropy(b.data(), static_cast<int64_t>(b.size()), c.start, c.length), c.bits, 1e-12)
        << c.seq << " " << c.start << " " << c.length;
  }
}

TEST(Entropy, AllSixtyFourTrinucleotidesGiveSixBits) {
  // A de Bruijn sequence of order 3 over ACGT, unrolled so every window is inside.
  const std::string s =
      std::string("AAACAAGAATACCACGACTAGCAGGAGTATCATGATTCCCGCCTCGGCGTCTGCTTGGGTGTTT") + "AA";
  const bases b = encode(s);
  EXPECT_NEAR(Entropy(b.data(), static_cast<int64_t>(b.size()), 0, 66), 6.0, 1e-12);
}

using velk_test::chain_of;
using velk_test::tuple_view;

struct ma_view {
  int64_t q_start, s_start, q_end, s_end, score;
  bool operator==(const ma_view&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ma_view& m) {
  return os << "q[" << m.q_start << "," << m.q_end << ") s[" << m.s_start << "," << m.s_end
            << ") score " << m.score;
}

class HitProcessingTest : public velk_test::clean_state {
 protected:
  static constexpr int64_t kOffset = 1000;  // any diagonal offset of the scan

  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_rho = 40;
    mutable_params().gv_delta = 3;
    mutable_params().gv_rho_delta_1 = 44;
    h_ = std::make_unique<velk_test::lone_hit_state>(true);
    h_->score_threshold = 20;
    h_->diagonal_offset = kOffset;
    list_ = CreateTupleList(nullptr);
    last_ = nullptr;
  }

  // A fresh fixture for each case of a table.
  void reset() {
    TearDown();
    SetUp();
  }

  void TearDown() override {
    for (MA* m = h_->alignments.head; m != nullptr;) {
      MA* next = m->next;
      free_MA(m, h_->tuples);
      m = next;
    }
    h_->tuples.release_chain(list_->tuples);
    delete list_;
    clean_state::TearDown();
  }

  // Query all A and second sequence all C, so nothing outside the islands scores.
  void blank(std::size_t query_length, std::size_t second_length) {
    q_.assign(query_length, 0);
    s_.assign(second_length, 1);
  }

  // Random bases at query[q0, q0 + n), copied to second[s0, s0 + n).
  void island(std::mt19937& rng, std::size_t q0, std::size_t s0, std::size_t n) {
    const bases r = random_bases(rng, n);
    for (std::size_t i = 0; i < n; ++i) q_[q0 + i] = s_[s0 + i] = r[i];
  }

  // A tuple on the plain diagonal covering second-sequence [s_start, s_start + size).
  void add_tuple(int64_t s_start, int64_t diag, int64_t size) {
    tuple* t = CreateTuple(h_->tuples, s_start + size, diag + kOffset, size);
    if (last_ == nullptr) {
      list_->tuples = t;
    } else {
      last_->next = t;
    }
    last_ = t;
  }

  void process() {
    const scan_sequences seq{q_.data(), static_cast<int64_t>(q_.size()), s_.data(),
                             static_cast<int64_t>(s_.size()), false};
    process_tuple_list(list_, seq, *h_);
  }

  std::vector<ma_view> alignments() const {
    std::vector<ma_view> v;
    for (const MA* m = h_->alignments.head; m != nullptr; m = m->next) {
      v.push_back({m->q_start, m->s_start, m->q_end, m->s_end, m->score});
    }
    return v;
  }

  static std::vector<tuple_view> chain(const MA* m) { return chain_of(m->tuples); }

  std::unique_ptr<velk_test::lone_hit_state> h_;  // nothing else of a feature
  tuple_list* list_ = nullptr;
  tuple* last_ = nullptr;
  bases q_, s_;
};

TEST_F(HitProcessingTest, OneTupleListBecomesAtMostOneAlignment) {
  const struct {
    int64_t threshold;
    std::vector<ma_view> expected;
  } cases[] = {
      // Left: 30 island bases; right: W = 44 of the 50 island bases.
      {20, {{100, 120, 194, 214, 100 + 150 + 220}}},
      {470, {}},  // the extended score must exceed the threshold
  };
  for (const auto& c : cases) {
    reset();
    std::mt19937 rng(7);
    blank(300, 300);
    island(rng, 100, 120, 100);
    add_tuple(150, 20, 20);
    h_->score_threshold = c.threshold;
    process();
    EXPECT_EQ(alignments(), c.expected) << c.threshold;
    EXPECT_EQ(list_->tuples, nullptr);
    if (!c.expected.empty()) {
      EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{170, 20, 20}}));
    }
  }
}

TEST_F(HitProcessingTest, OverlappingTuplesOnOneDiagonalLoseTheOverlapEach) {
  std::mt19937 rng(11);
  q_ = random_bases(rng, 60);
  s_ = q_;
  add_tuple(0, 0, 30);
  add_tuple(20, 0, 40);  // overlaps the first by v = 10
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  process();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // No room to extend: the score is 150 + 200 + link, link = -10 x 5 + go.
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{0, 0, 60, 60, 150 + 200 - 10 * 5 - 16}}));
  EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{20, 0, 20}, {60, 0, 30}}));
}

TEST_F(HitProcessingTest, TupleScoreReadsTheTableBySecondBaseFirst) {
  std::mt19937 rng(3);
  q_ = random_bases(rng, 60);
  s_ = q_;
  int64_t changed = 0;
  for (auto& x : s_) {
    if (x == 1) {  // C on the first sequence pairs with A on the second
      x = 0;
      ++changed;
    }
  }
  ASSERT_GT(changed, 0);
  mutable_params().score_table[0][1] = 2;   // [second A][first C]
  mutable_params().score_table[1][0] = -9;  // the other order
  add_tuple(0, 0, 60);
  process();
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{0, 0, 60, 60, 5 * (60 - changed) + 2 * changed}}));
}

TEST_F(HitProcessingTest, WeakTupleBetweenStrongOnesIsSkipped) {
  std::mt19937 rng(5);
  blank(600, 400);
  island(rng, 100, 150, 100);  // diagonal 50
  // The weak tuple matches a repeat of query 132..144 far away (diagonal 182 - 432 = -250):
  // it scores 60, above the threshold, but cannot be linked to its neighbours.
  for (std::size_t i = 0; i < 12; ++i) q_[432 + i] = q_[132 + i];
  add_tuple(160, 50, 20);
  add_tuple(182, -250, 12);
  add_tuple(200, 50, 30);
  process();
  // Run: 100 + 150 + 20 linked matches; extensions: 10 bases left, 20 right.
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{100, 150, 200, 250, 350 + 50 + 100}}));
  EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{180, 50, 20}, {230, 50, 30}}));
  EXPECT_EQ(list_->tuples, nullptr);
  int64_t candidates = 0;
  for (int64_t count : h_->MAcount) candidates += count;
  EXPECT_EQ(candidates, 1) << "the skipped tuple is freed, not extended";
}

TEST_F(HitProcessingTest, StrongerTupleAheadReplacesAWeakJoin) {
  std::mt19937 rng(5);
  blank(400, 400);
  island(rng, 100, 150, 100);  // diagonal 50
  // A tuple on diagonal 51 that matches (poly-A), reached from C and left for K only through
  // a gap each way.
  for (std::size_t i = 135; i < 140; ++i) q_[i] = s_[i + 50] = 0;
  add_tuple(160, 50, 20);  // C
  add_tuple(186, 51, 4);   // N joins C, but K links to C better than through N
  add_tuple(195, 50, 20);  // K
  process();
  // 100 + 75 (15 linked matches) + 100; extensions: 10 bases left, 35 right.
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{100, 150, 200, 250, 275 + 50 + 175}}));
  EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{180, 50, 20}, {215, 50, 20}}));
  EXPECT_EQ(list_->tuples, nullptr);
}

TEST_F(HitProcessingTest, LaterTupleReplacesAJoinedOneThatItOverlaps) {
  std::mt19937 rng(21);
  blank(400, 400);
  island(rng, 100, 150, 100);  // diagonal 50
  // Query 132..155 repeats with period 5, so diagonal 45 matches there too.
  for (std::size_t i = 137; i < 155; ++i) q_[i] = s_[i + 50] = q_[i - 5];
  add_tuple(160, 50, 20);  // P, score 100
  add_tuple(182, 45, 18);  // C, score 90: joins P across a 5-base shift
  add_tuple(190, 50, 10);  // N, score 50: overlaps C, links well to P
  process();
  // 100 + 50 (10 linked matches) + 50; extensions: 10 bases left, W = 44 right.
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{100, 150, 194, 244, 200 + 50 + 220}}));
  EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{180, 50, 20}, {200, 50, 10}}));
  EXPECT_EQ(list_->tuples, nullptr);
}

TEST_F(HitProcessingTest, UnlinkableWeakerTupleBecomesItsOwnAlignment) {
  std::mt19937 rng(17);
  blank(800, 800);
  island(rng, 100, 150, 300);  // diagonal 50
  // A repeat of query 200..230 far away on the query: diagonal 250 - 500 = -250.
  for (std::size_t i = 0; i < 30; ++i) q_[500 + i] = q_[200 + i];
  add_tuple(160, 50, 40);    // C, score 200
  add_tuple(250, -250, 30);  // N, score 150, no link to C
  add_tuple(300, 50, 40);    // more than rho after C: not a skip candidate
  process();
  const std::vector<ma_view> found = alignments();
  ASSERT_EQ(found.size(), 2u);
  // N first, on its own; then the run around it, intact: 200 + 500 (100 linked matches) +
  // 200, extended by 10 bases left and W = 44 right.
  EXPECT_EQ(chain(h_->alignments.head), (std::vector<tuple_view>{{280, -250, 30}}));
  EXPECT_NEAR(found[0].q_start, 500, 5);
  EXPECT_NEAR(found[0].q_end, 530, 5);
  EXPECT_EQ(found[1], (ma_view{100, 150, 334, 384, 900 + 50 + 220}));
  EXPECT_EQ(chain(h_->alignments.head->next),
            (std::vector<tuple_view>{{200, 50, 40}, {340, 50, 40}}));
  EXPECT_EQ(list_->tuples, nullptr);
}

TEST_F(HitProcessingTest, StrongerUnlinkedTupleClosesTheRunBeforeIt) {
  const ma_view first{100, 150, 174, 224, 100 + 50 + 220};
  const ma_view second{350, 480, 450, 580, 200 + 100 + 200};
  const struct {
    int64_t threshold;
    std::vector<ma_view> expected;
  } cases[] = {
      {20, {first, second}},
      // The closed run is checked before it is extended: 100 does not exceed 120.
      {120, {second}},
  };
  for (const auto& c : cases) {
    reset();
    std::mt19937 rng(9);
    blank(600, 700);
    island(rng, 100, 150, 100);  // diagonal 50
    island(rng, 350, 480, 100);  // diagonal 130
    add_tuple(160, 50, 20);
    add_tuple(500, 130, 40);
    h_->score_threshold = c.threshold;
    process();
    EXPECT_EQ(alignments(), c.expected) << c.threshold;
    EXPECT_EQ(list_->tuples, nullptr);
  }
}

TEST_F(HitProcessingTest, PolyARegionIsAlwaysDropped) {
  for (double e : {0.0, 2.8}) {
    reset();
    mutable_params().gv_entropy_min = e;
    q_.assign(100, 0);
    s_.assign(100, 0);
    add_tuple(40, 0, 30);
    process();
    EXPECT_TRUE(alignments().empty()) << e;
    EXPECT_EQ(list_->tuples, nullptr);
    int64_t candidates = 0;
    for (int64_t count : h_->MAcount) candidates += count;
    EXPECT_EQ(candidates, 1) << "the run reached the entropy filter";
  }
}

TEST_F(HitProcessingTest, TuplesOutOfOrderAreReportedAndKept) {
  std::mt19937 rng(13);
  q_ = random_bases(rng, 200);
  s_ = q_;
  // With max_abs_score 0 an overlap costs only the gap opening, so the chain joins tuples
  // that lie out of order.
  mutable_params().max_abs_score = 0;
  add_tuple(0, 0, 40);
  add_tuple(100, 0, 30);
  add_tuple(50, 0, 20);  // ends before the previous tuple starts
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  process();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The warning, then the two displays (wherever the display goes), stored values as they are.
  const std::string warning_text = "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n";
  ASSERT_EQ(err.substr(0, warning_text.size()), warning_text);
  EXPECT_EQ(
      err.substr(warning_text.size()) + out,
      "\t tuple : [(     -900,     -870),(      100,      130)] \t diag :      1000 \t size : "
      "       30 \n"
      "\t tuple : [(     -950,     -930),(       50,       70)] \t diag :      1000 \t size : "
      "       20 \n");
  // 200 + 300 (60 linked matches) + 150 - 16 + 100, then 44 bases to the right of 70.
  ASSERT_EQ(alignments(), (std::vector<ma_view>{{0, 0, 114, 114, 734 + 220}}));
  EXPECT_EQ(chain(h_->alignments.head),
            (std::vector<tuple_view>{{40, 0, 40}, {130, 0, 30}, {70, 0, 20}}));
}

TEST_F(HitProcessingTest, EmptyListIsLeftAlone) {
  process();
  EXPECT_TRUE(alignments().empty());
  EXPECT_EQ(h_->MAcount[0], 0);
}

TEST_F(HitProcessingTest, PlantedSimilarityIsFoundWithItsEndPoints) {
  constexpr int64_t kQ0 = 500, kS0 = 1200, kLength = 2000;
  std::mt19937 rng(42);
  q_ = random_bases(rng, 3000);
  s_ = random_bases(rng, 4000);
  for (int64_t i = 0; i < kLength; ++i) {
    uint8_t b = q_[kQ0 + i];
    if (rng() % 100 < 15) b = static_cast<uint8_t>((b + 1 + rng() % 3) % 4);
    s_[kS0 + i] = b;
  }
  // Exact runs of at least 12 bases on the planted diagonal: the first and the last of the
  // segment, and between them runs at least 200 bases apart.
  struct run {
    int64_t start, size;
  };
  std::vector<run> runs;
  for (int64_t i = 0; i < kLength;) {
    int64_t j = i;
    while (j < kLength && q_[kQ0 + j] == s_[kS0 + j]) ++j;
    if (j - i >= 12) runs.push_back({i, j - i});
    i = j + 1;
  }
  ASSERT_GE(runs.size(), 2u);
  std::vector<run> chosen{runs.front()};
  for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
    const run& r = runs[k];
    if (r.start >= chosen.back().start + chosen.back().size + 200 &&
        r.start + r.size + 200 <= runs.back().start) {
      chosen.push_back(r);
    }
  }
  chosen.push_back(runs.back());
  // Both ends of the segment lie within reach of the extensions.
  ASSERT_LT(chosen.front().start, params().gv_rho_delta_1);
  ASSERT_GT(chosen.back().start + chosen.back().size, kLength - params().gv_rho_delta_1);
  for (const run& r : chosen) add_tuple(kS0 + r.start, kS0 - kQ0, r.size);

  process();
  const std::vector<ma_view> found = alignments();
  ASSERT_EQ(found.size(), 1u);
  const ma_view& m = found[0];
  EXPECT_NEAR(m.q_start, kQ0, 5);
  EXPECT_NEAR(m.s_start, kS0, 5);
  EXPECT_NEAR(m.q_end, kQ0 + kLength, 5);
  EXPECT_NEAR(m.s_end, kS0 + kLength, 5);
  EXPECT_EQ(m.s_start - m.q_start, kS0 - kQ0);
  EXPECT_GT(m.score, kLength * 3);
  EXPECT_EQ(chain(h_->alignments.head).size(), chosen.size());
}

}  // namespace
}  // namespace velk
