#include "group/contained.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hits/records.h"

namespace velk {
namespace {

// A tuple given by its first-sequence start, second-sequence start and length.
struct run {
  int64_t q, s, size;
};

struct alignment {
  std::string name;
  int64_t q_start, s_start, q_end, s_end, score;
  std::vector<run> runs;
  int64_t chunk = 0;
};

class DropContained : public ::testing::Test {
 protected:
  void TearDown() override {
    for (MA* a = head_; a != nullptr;) {
      MA* next = a->next;
      free_MA(a, pool_);
      a = next;
    }
  }

  // Builds the list, drops, and returns the names kept, in list order.
  std::vector<std::string> kept(const std::vector<alignment>& list, int64_t delta = 6,
                                int64_t joint_gap = -1) {
    MA* last = nullptr;
    for (const alignment& a : list) {
      MA* ma = new MA{};
      ma->q_start = a.q_start;
      ma->s_start = a.s_start;
      ma->q_end = a.q_end;
      ma->s_end = a.s_end;
      ma->score = a.score;
      ma->chunk = a.chunk;
      tuple* prev = nullptr;
      for (const run& r : a.runs) {
        tuple* t = CreateTuple(pool_, r.s + r.size, r.s - r.q, r.size);
        (prev == nullptr ? ma->tuples : prev->next) = t;
        prev = t;
      }
      (last == nullptr ? head_ : last->next) = ma;
      last = ma;
      names_.push_back(a.name);
      records_.push_back(ma);
    }
    tail_ = last;
    ma_list kept{head_, tail_};
    dropped_ = drop_contained(kept, pool_, delta, joint_gap);
    head_ = kept.head;
    tail_ = kept.tail;
    std::vector<std::string> out;
    for (MA* a = head_; a != nullptr; a = a->next) {
      for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i] == a) out.push_back(names_[i]);
      }
      if (a->next == nullptr) {
        EXPECT_EQ(a, tail_);
      }
    }
    return out;
  }

  void reset() {
    TearDown();
    head_ = tail_ = nullptr;
    names_.clear();
    records_.clear();
  }

  tuple_pool pool_;
  MA* head_ = nullptr;
  MA* tail_ = nullptr;
  int64_t dropped_ = 0;
  std::vector<std::string> names_;
  std::vector<MA*> records_;
};

// A joined alignment on diagonal 100 from (1000, 1100) to (3000, 3100), anchored by three
// runs, with a stretch between its second and third run where the diagonal moves to 110.
const alignment kJoined{"joined",
                        1000,
                        1100,
                        3000,
                        3110,
                        900,
                        {{1000, 1100, 400}, {1500, 1600, 300}, {2400, 2510, 600}}};

TEST_F(DropContained, DropsAPieceOnTheJoinedPathAndKeepsTheRestInOrder) {
  const std::vector<std::string> names =
      kept({{"left", 10, 10, 200, 200, 80, {{10, 10, 190}}},
            {"piece", 1500, 1600, 1800, 1900, 200, {{1500, 1600, 300}}},
            kJoined,
            // Between the runs the path may take any diagonal from 100 to 110 and more.
            {"in the gap", 2000, 2105, 2300, 2405, 150, {{2000, 2105, 300}}},
            {"right", 5000, 5000, 5200, 5200, 80, {{5000, 5000, 200}}}});
  EXPECT_EQ(names, (std::vector<std::string>{"left", "joined", "right"}));
  EXPECT_EQ(dropped_, 2);
}

TEST_F(DropContained, KeepsWhatIsNotAPieceOfTheBetterAlignment) {
  const std::vector<std::string> names =
      kept({kJoined,
            // A parallel alignment 7 diagonals off the anchors: another similarity (a tandem
            // copy), kept with delta 6.
            {"off diagonal", 1100, 1207, 1350, 1457, 100, {{1100, 1207, 250}}},
            // Sticks out at the end of the first sequence.
            {"sticking out", 2800, 2910, 3050, 3160, 100, {{2800, 2910, 250}}},
            // Scores better than the joined alignment.
            {"better", 1500, 1600, 1800, 1900, 950, {{1500, 1600, 300}}},
            // Another second-file chunk.
            {"other chunk", 1500, 1600, 1800, 1900, 200, {{1500, 1600, 300}}, 1}});
  EXPECT_EQ(names, (std::vector<std::string>{"joined", "off diagonal", "sticking out", "better",
                                             "other chunk"}));
  EXPECT_EQ(dropped_, 0);
  // A wider tolerance takes the parallel one as well.
  reset();
  EXPECT_EQ(kept({kJoined, {"off diagonal", 1100, 1207, 1350, 1457, 100, {{1100, 1207, 250}}}}, 7),
            (std::vector<std::string>{"joined"}));
}

TEST_F(DropContained, HalfTheAnchorBasesNearThePathIsEnough) {
  // 150 of 300 anchor bases on the path, 150 far off it: dropped; 149 of 300: kept.
  EXPECT_EQ(kept({kJoined,
                  {"half", 1100, 1200, 1900, 2000, 100, {{1100, 1200, 150}, {1600, 1750, 150}}}}),
            (std::vector<std::string>{"joined"}));
  reset();
  EXPECT_EQ(kept({kJoined,
                  {"less", 1100, 1200, 1900, 2000, 100, {{1100, 1200, 149}, {1600, 1749, 151}}}}),
            (std::vector<std::string>{"joined", "less"}));
}

TEST_F(DropContained, OfTwoEqualAlignmentsTheFirstStays) {
  const alignment a{"first", 100, 100, 400, 400, 300, {{100, 100, 300}}};
  alignment b = a;
  b.name = "second";
  EXPECT_EQ(kept({a, b}), (std::vector<std::string>{"first"}));
  EXPECT_EQ(head_, tail_);
}

// Two parts of a cut join on diagonal 100, [1000, 2000) and [2010, 3000) on the first
// sequence, and the piece that straddles the cut.
const alignment kLeftPart{"left", 1000, 1100, 2000, 2100, 900, {{1000, 1100, 1000}}};
const alignment kRightPart{"right", 2010, 2110, 3000, 3100, 880, {{2010, 2110, 990}}};

TEST_F(DropContained, APieceTheAlignmentsAroundACutCoverTogetherIsDropped) {
  struct {
    const char* what;
    alignment piece;
    int64_t joint_gap;
    bool dropped;
  } cases[] = {
      {"straddles the cut", {"piece", 1900, 2000, 2100, 2200, 150, {{1900, 2000, 200}}}, 20, true},
      {"single rule only", {"piece", 1900, 2000, 2100, 2200, 150, {{1900, 2000, 200}}}, -1, false},
      {"cut wider than allowed",
       {"piece", 1900, 2000, 2100, 2200, 150, {{1900, 2000, 200}}},
       9,
       false},
      {"exactly the allowance",
       {"piece", 1900, 2000, 2100, 2200, 150, {{1900, 2000, 200}}},
       10,
       true},
      // 25 diagonals off both parts: still near with the joint rule's wider nearness.
      {"shifted", {"piece", 1900, 2025, 2100, 2225, 150, {{1900, 2025, 200}}}, 20, true},
      // 40 diagonals off: another similarity.
      {"far off", {"piece", 1900, 2040, 2100, 2240, 150, {{1900, 2040, 200}}}, 20, false},
      // Runs past the right part's end.
      {"sticks out", {"piece", 2900, 3000, 3100, 3200, 150, {{2900, 3000, 200}}}, 20, false},
      // Outscores one of the parts: only the other may cover it, and does not alone.
      {"outscores one", {"piece", 1900, 2000, 2100, 2200, 890, {{1900, 2000, 200}}}, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const std::vector<std::string> names = kept({kLeftPart, c.piece, kRightPart}, 6, c.joint_gap);
    EXPECT_EQ(names, c.dropped ? (std::vector<std::string>{"left", "right"})
                               : (std::vector<std::string>{"left", "piece", "right"}));
  }
}

}  // namespace
}  // namespace velk
