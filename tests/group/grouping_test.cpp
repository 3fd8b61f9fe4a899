#include "group/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "group/avl_tree.h"
#include "hits/records.h"
#include "hits/work_counts.h"
#include "support/clean_state.h"

namespace velk {
namespace {

// A tuple given by its first-sequence start, second-sequence start and length.
struct tuple_at {
  int64_t q, s, size;
  bool operator==(const tuple_at&) const = default;
};

struct piece {
  int64_t q_start, s_start, q_end, s_end, score;
  std::vector<tuple_at> runs;
  int64_t chunk = 0;
};

std::ostream& operator<<(std::ostream& os, const tuple_at& r) {
  return os << "{" << r.q << "," << r.s << "," << r.size << "}";
}

std::vector<tuple_at> chain(const MA& a) {
  std::vector<tuple_at> out;
  for (const tuple* t = a.tuples; t != nullptr; t = t->next) {
    out.push_back({t->end - t->size - t->diag, t->end - t->size, t->size});
  }
  return out;
}

constexpr int64_t kSecondSetSize = 1000000;

class Grouping : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();  // -W 64,65536 -w 16 -G -16,-4, max_abs_score 5
    mutable_params().gv_delta = 6;
    f_ = new grouped;
  }

  void TearDown() override {
    for (MA* a = f_->alignments.head; a != nullptr;) {
      MA* next = a == f_->alignments.tail ? nullptr : a->next;
      free_MA(a, f_->tuples);
      a = next;
    }
    delete f_;
    clean_state::TearDown();
  }

  MA* add(const piece& p) {
    MA* a = new MA{};
    a->q_start = p.q_start;
    a->s_start = p.s_start;
    a->q_end = p.q_end;
    a->s_end = p.s_end;
    a->score = p.score;
    a->chunk = p.chunk;
    tuple** place = &a->tuples;
    for (const tuple_at& r : p.runs) {
      *place = f_->tuples.allocate(r.s + r.size, r.s - r.q, r.size);
      place = &(*place)->next;
    }
    if (f_->alignments.tail != nullptr) {
      f_->alignments.tail->next = a;
    } else {
      f_->alignments.head = a;
    }
    f_->alignments.tail = a;
    return a;
  }

  // Groups the list; consistent input never gives a warning.
  void run_grouping() {
    ::testing::internal::CaptureStderr();
    group_alignments(f_->state, f_->alignments, f_->tuples, f_->counts, kSecondSetSize);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }

  std::vector<MA*> list() const {
    std::vector<MA*> out;
    for (MA* a = f_->alignments.head; a != nullptr; a = a->next) out.push_back(a);
    EXPECT_TRUE(out.empty() || out.back() == f_->alignments.tail);
    return out;
  }

  // What the grouping works on, and nothing else of a feature.
  struct grouped {
    grouping_state state;
    ma_list alignments;
    tuple_pool tuples;
    work_counts counts;
  };
  grouped* f_ = nullptr;
};

// X ends at (q, s) = (1000, 2000) and Y starts at (1010, 2010), on one diagonal.
const piece kX = {800, 1800, 1000, 2000, 100, {{800, 1800, 200}}};
const piece kY = {1010, 2010, 1210, 2210, 100, {{1010, 2010, 200}}};

TEST_F(Grouping, JoinsTwoPiecesOnOneDiagonal) {
  MA* x = add(kX);
  add(kY);
  run_grouping();
  ASSERT_EQ(list(), std::vector<MA*>{x});
  EXPECT_EQ(x->score, 134);  // 100 + 100 - 16 - 4 * 0 - 10 * 5
  EXPECT_EQ(x->q_start, 800);
  EXPECT_EQ(x->s_start, 1800);
  EXPECT_EQ(x->q_end, 1210);
  EXPECT_EQ(x->s_end, 2210);
  EXPECT_EQ(chain(*x), (std::vector<tuple_at>{{800, 1800, 200}, {1010, 2010, 200}}));
  EXPECT_EQ(x->next, nullptr);
  EXPECT_EQ(f_->counts.nb_align_linked, 1);
  EXPECT_EQ(f_->counts.nb_align_postprocessed, 2 + 1 + 1);  // the second and third passes see one
  EXPECT_GT(f_->counts.nb_grouping_tests, 0);
}

TEST_F(Grouping, DisabledByACoefficientNotAboveOne) {
  for (double coef : {0.0, 1.0}) {
    SCOPED_TRACE(coef);
    TearDown();
    SetUp();
    mutable_params().gv_window_coef = coef;
    MA* x = add(kX);
    MA* y = add(kY);
    MA sentinel{};
    y->next = &sentinel;  // the driver still ends the list at its tail
    run_grouping();
    EXPECT_EQ(y->next, nullptr);
    EXPECT_EQ(list(), (std::vector<MA*>{x, y}));
    EXPECT_EQ(x->score, 100);
    EXPECT_EQ(x->q_end, 1000);
    EXPECT_EQ(f_->counts.nb_grouping_tests, 0);
    EXPECT_EQ(f_->counts.nb_align_postprocessed, 0);
    EXPECT_EQ(f_->counts.nb_align_linked, 0);
  }
}

TEST_F(Grouping, WindowPasses) {
  const struct {
    int64_t min, max;
    double coef;
    int64_t passes;
    int32_t last_window;
  } cases[] = {
      {64, 65536, 16.0, 3, 16401},  // the defaults: 64, 1025, 16401
      {100, 100, 16.0, 1, 100},
      {65, 64, 16.0, 0, 0},
      {64, 65536, 1e16, 1, 64},  // the next window would not fit in 32 bits
      {200000000, 2147483647, 16.0, 1, 200000000},
      {2147483647, 2147483647, 2.0, 1, 2147483647},
      {0, 3, 1.5, 3, 2},  // 0, 1, 2; then 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    TearDown();
    SetUp();
    mutable_params().gv_window_min = c.min;
    mutable_params().gv_window_max = c.max;
    mutable_params().gv_window_coef = c.coef;
    // Three alignments far apart: nothing to join.
    add({0, 0, 100, 100, 200, {{0, 0, 100}}});
    add({0, 50000, 100, 50100, 200, {{0, 50000, 100}}});
    add({0, 100000, 100, 100100, 200, {{0, 100000, 100}}});
    run_grouping();
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(f_->counts.nb_align_postprocessed, 3 * c.passes);
    EXPECT_EQ(f_->counts.nb_grouping_tests, 3 * c.passes);  // each alignment meets only itself
    EXPECT_EQ(f_->counts.nb_align_linked, 0);
    EXPECT_EQ(f_->state.window_size, c.last_window);
  }
}

TEST_F(Grouping, RunsOfDifferentSecondChunksAreNeverJoined) {
  piece y0 = kY;
  y0.chunk = 1;
  piece x1 = kX, y1 = kY;
  for (piece* p : {&x1, &y1}) {
    p->chunk = 1;
    p->s_start += 100000;
    p->s_end += 100000;
    p->runs[0].s += 100000;
  }
  MA* a = add(kX);
  MA* b = add(y0);
  MA* c = add(x1);
  add(y1);
  run_grouping();
  EXPECT_EQ(list(), (std::vector<MA*>{a, b, c}));
  EXPECT_EQ(a->score, 100);
  EXPECT_EQ(b->score, 100);
  EXPECT_EQ(c->score, 134);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(f_->counts.nb_align_linked, 1);
  EXPECT_EQ(f_->counts.nb_align_postprocessed, 3 * 1 + 3 + 2 * 2);  // X alone; Y0, X1, Y1 then two
}

// Y follows X = kX; joined exactly when h(X, Y) is above both scores.
TEST_F(Grouping, JoinsOnlyWhenTheLinkScoreBeatsBothScores) {
  const struct {
    const char* what;
    piece y;
    int64_t joined_score;  // 0: not joined
  } cases[] = {
      {"h = 166 - 66 = 100, not above 100", {1010, 2010, 1210, 2210, 66, {{1010, 2010, 200}}}, 0},
      {"h = 101", {1010, 2010, 1210, 2210, 67, {{1010, 2010, 200}}}, 101},
      {"shift of 4 diagonals", {1010, 2014, 1210, 2214, 100, {{1010, 2014, 200}}}, 118},
      {"gap of 100: h = 200 - 16 - 500", {1100, 2100, 1300, 2300, 100, {{1100, 2100, 200}}}, 0},
      {"overlap of 5 counts like a gap", {995, 1995, 1195, 2195, 100, {{1000, 2000, 195}}}, 159},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MA* x = add(kX);
    MA* y = add(c.y);
    run_grouping();
    if (c.joined_score == 0) {
      EXPECT_EQ(list(), (std::vector<MA*>{x, y}));
      EXPECT_EQ(x->score, 100);
      EXPECT_EQ(y->score, c.y.score);
      EXPECT_EQ(f_->counts.nb_align_linked, 0);
    } else {
      EXPECT_EQ(list(), std::vector<MA*>{x});
      EXPECT_EQ(x->score, c.joined_score);
      EXPECT_EQ(x->s_end, c.y.s_end);
    }
  }
}

TEST_F(Grouping, TupleChainsAreConnectedAtTheirJunction) {
  const struct {
    const char* what;
    piece x, y;
    std::vector<tuple_at> joined;  // empty: not joined
  } cases[] = {
      {"overlapping tuples: the successor's tuple loses its start",
       {0, 1000, 250, 1250, 200, {{0, 1000, 100}, {150, 1150, 100}}},
       {240, 1240, 450, 1450, 150, {{240, 1240, 60}, {350, 1350, 100}}},
       {{0, 1000, 100}, {150, 1150, 100}, {250, 1250, 50}, {350, 1350, 100}}},
      {"a smaller gap area earlier in X drops X's later tuples",
       {0, 1000, 390, 1400, 1500, {{0, 1000, 100}, {290, 1300, 100}}},
       {150, 1150, 600, 1600, 1500, {{150, 1150, 100}, {500, 1500, 100}}},
       {{0, 1000, 100}, {150, 1150, 100}, {500, 1500, 100}}},
      {"Y starts inside X's first tuple: its tuples before the junction go",
       {0, 1000, 100, 1100, 300, {{0, 1000, 100}}},
       {50, 1050, 300, 1300, 300, {{50, 1050, 40}, {200, 1200, 100}}},
       {{0, 1000, 100}, {200, 1200, 100}}},
      {"a later touching pair replaces an earlier one",
       {0, 1000, 250, 1250, 1000, {{0, 1000, 100}, {150, 1150, 100}}},
       {90, 1090, 400, 1400, 1000, {{90, 1090, 50}, {240, 1240, 160}}},
       {{0, 1000, 100}, {150, 1150, 100}, {250, 1250, 150}}},
      {"gap area 724 * 724 = 524176 is small enough",
       {0, 1000, 1000, 2000, 4000, {{0, 1000, 1000}}},
       {1724, 2724, 2724, 3724, 4000, {{1724, 2724, 1000}}},
       {{0, 1000, 1000}, {1724, 2724, 1000}}},
      {"gap area 725 * 725 = 525625 is not",
       {0, 1000, 1000, 2000, 4000, {{0, 1000, 1000}}},
       {1725, 2725, 2725, 3725, 4000, {{1725, 2725, 1000}}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MA* x = add(c.x);
    MA* y = add(c.y);
    run_grouping();
    if (c.joined.empty()) {
      EXPECT_EQ(list(), (std::vector<MA*>{x, y}));
      EXPECT_EQ(x->score, c.x.score);
      continue;
    }
    ASSERT_EQ(list(), std::vector<MA*>{x});
    EXPECT_EQ(chain(*x), c.joined);
    EXPECT_EQ(x->q_end, c.y.q_end);
    EXPECT_EQ(x->s_end, c.y.s_end);
  }
}

TEST_F(Grouping, DiagonalReachBoundsTheSearch) {
  // X scores 100, so its search reaches L + 1 = 100 / 4 + 4 + 1 = 30 diagonals from its start
  // diagonal -1000. P, far behind on the sequences, is examined only when its end diagonal
  // is within that reach.
  const struct {
    int64_t p_dist;
    int64_t tests_per_pass;
  } cases[] = {{-1030, 3}, {-1031, 2}, {-970, 3}, {-969, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p_dist);
    TearDown();
    SetUp();
    add({0, -c.p_dist, 100, 100 - c.p_dist, 100, {{0, -c.p_dist, 100}}});
    add({1000, 2000, 1100, 2100, 100, {{1000, 2000, 100}}});
    run_grouping();
    EXPECT_EQ(f_->counts.nb_grouping_tests, 3 * c.tests_per_pass);
    EXPECT_EQ(f_->counts.nb_align_linked, 0);
  }
}

TEST_F(Grouping, ASuccessorJoinsItsBestPredecessorOnly) {
  // h(X, Y) = 1234 and h(Z, Y) = 1279: Y ranks Z first, so X (evicted first) gives up.
  MA* x = add({0, 1000, 100, 1100, 400, {{0, 1000, 100}}});
  MA* z = add({20, 1020, 105, 1105, 420, {{20, 1020, 85}}});
  add({110, 1110, 300, 1300, 900, {{110, 1110, 190}}});
  run_grouping();
  ASSERT_EQ(list(), (std::vector<MA*>{x, z}));
  EXPECT_EQ(x->score, 400);
  EXPECT_EQ(x->s_end, 1100);
  EXPECT_EQ(z->score, 1279);
  EXPECT_EQ(z->s_end, 1300);
  EXPECT_EQ(chain(*z), (std::vector<tuple_at>{{20, 1020, 85}, {110, 1110, 190}}));
  EXPECT_EQ(f_->counts.nb_align_linked, 1);
}

TEST_F(Grouping, TiedCandidatesRankInSearchOrder) {
  // X starts on diagonal -1000. P_hi ends one diagonal above it and P_lo two below, and
  // their scores make both links worth 836. The search visits the nearer P_hi first, so X
  // ranks it first, and P_hi (leaving the window first) takes X.
  MA* p_lo = add({790, 1792, 990, 1992, 400, {{790, 1792, 200}}});
  MA* p_hi = add({790, 1789, 990, 1989, 406, {{790, 1789, 200}}});
  add({1000, 2000, 1200, 2200, 500, {{1000, 2000, 200}}});
  run_grouping();
  ASSERT_EQ(list(), (std::vector<MA*>{p_lo, p_hi}));
  EXPECT_EQ(p_lo->score, 400);
  EXPECT_EQ(p_hi->score, 836);
  EXPECT_EQ(p_hi->s_end, 2200);
}

TEST_F(Grouping, AJoinReleasesTheOtherSuccessors) {
  // X's candidates are Y1 (h 1234) and Y2 (h 1074); Y2 ranks X (1074) above Q (1034). Once X
  // has taken Y1 it leaves Y2's table, so Q, next out of the window, can take Y2 in the
  // same pass.
  mutable_params().gv_window_max = 64;
  MA* x = add({0, 1000, 100, 1100, 400, {{0, 1000, 100}}});
  MA* q = add({0, 1040, 90, 1130, 250, {{0, 1040, 90}}});
  add({110, 1110, 300, 1300, 900, {{110, 1110, 190}}});
  add({110, 1150, 300, 1340, 900, {{110, 1150, 190}}});
  run_grouping();
  ASSERT_EQ(list(), (std::vector<MA*>{x, q}));
  EXPECT_EQ(x->score, 1234);
  EXPECT_EQ(x->s_end, 1300);
  EXPECT_EQ(q->score, 1034);
  EXPECT_EQ(q->s_end, 1340);
  EXPECT_EQ(f_->counts.nb_align_linked, 2);
}

TEST_F(Grouping, AJoinedAlignmentCanJoinAgain) {
  // Three pieces in a row, one pass: the first takes the second, then, back in the window
  // with the second's successor links, the third.
  mutable_params().gv_window_max = 64;
  MA* a = add({0, 1000, 200, 1200, 300, {{0, 1000, 200}}});
  add({210, 1210, 400, 1400, 300, {{210, 1210, 190}}});
  add({410, 1410, 600, 1600, 300, {{410, 1410, 190}}});
  run_grouping();
  ASSERT_EQ(list(), std::vector<MA*>{a});
  EXPECT_EQ(a->score, 300 + 300 - 16 - 50 + 300 - 16 - 50);
  EXPECT_EQ(a->s_end, 1600);
  EXPECT_EQ(chain(*a).size(), 3u);
  EXPECT_EQ(f_->counts.nb_align_linked, 2);
}

TEST_F(Grouping, RandomPiecesKeepTheListConsistent) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TearDown();
    SetUp();
    int64_t q = 0, s = 5000, chunk = 0, count = 0;
    for (int i = 0; i < 300; ++i) {
      if (rng() % 50 == 0) ++chunk;
      q += static_cast<int64_t>(rng() % 120) - 20;
      s += static_cast<int64_t>(rng() % 120) - 20;
      q = std::max<int64_t>(q, 0);
      const int64_t len = 20 + rng() % 200;
      // Two tuples on nearby diagonals inside the piece's box.
      const int64_t first = len / 2;
      const int64_t shift = static_cast<int64_t>(rng() % 5) - 2;
      const int64_t score = static_cast<int64_t>(rng() % (4 * len)) + 1;
      const std::vector<tuple_at> runs = {{q, s, first},
                                          {q + first, s + first + shift, len - first}};
      add({q, s, q + len, s + len + shift, score, runs, chunk});
      ++count;
      if (rng() % 7 == 0) {  // sometimes jump far ahead
        q += 20000;
        s += 30000;
      }
    }
    run_grouping();
    const std::vector<MA*> left = list();
    EXPECT_EQ(static_cast<int64_t>(left.size()) + f_->counts.nb_align_linked, count);
    EXPECT_EQ(f_->alignments.tail->next, nullptr);
    for (const MA* a : left) {
      ASSERT_NE(a->tuples, nullptr);
      for (const tuple* t = a->tuples; t != nullptr; t = t->next) EXPECT_GE(t->size, 0);
      EXPECT_LT(a->q_start, a->q_end);
      EXPECT_LT(a->s_start, a->s_end);
    }
    for (std::size_t i = 1; i < left.size(); ++i) EXPECT_LE(left[i - 1]->chunk, left[i]->chunk);
  }
}

}  // namespace
}  // namespace velk
