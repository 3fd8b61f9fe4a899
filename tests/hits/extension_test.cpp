#include "hits/extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_state.h"
#include "hits/vector_bands.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

using velk_test::codes;

std::string reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

const std::string kTwelve = "ACGTTGCAACGT";
const std::string kBlockA = "ACGTTGCAACGTAGCATCGA";
const std::string kBlockB = "CTATGACCTAGGTCAAGTCG";
const std::string kPolyA(12, 'A');

class ExtensionTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_delta = 2;
    // Left-overs of earlier calls must never be read: start from values that would win.
    buffer_.assign(kBuffer01Size + 1, 1000000);
  }
  std::vector<int64_t> buffer_;
};

// Right banded extensions from (0, 0) over the whole of both strings; the left extension
// of the reversed strings from their ends must be the exact mirror image.
struct banded_case {
  const char* name;
  std::string first, second;
  int64_t delta, x;
  int64_t gain, end1, end2;
};

TEST_F(ExtensionTest, BandedExtensionsAndTheirMirrors) {
  const std::vector<banded_case> cases = {
      {"identical, X 20", kTwelve, kTwelve, 2, 20, 60, 12, 12},
      {"identical, X 19 collapses after one base", kTwelve, kTwelve, 2, 19, 5, 1, 1},
      {"one extra base in the second", kBlockA + kBlockB, kBlockA + "G" + kBlockB, 2, 60, 184, 40,
       41},
      {"one extra base in the first", kBlockA + "G" + kBlockB, kBlockA + kBlockB, 2, 60, 184, 41,
       40},
      {"two extra bases, delta 1", kBlockA + kBlockB, kBlockA + "GG" + kBlockB, 1, 60, 180, 40, 42},
      {"two extra bases, delta 0", kBlockA + kBlockB, kBlockA + "GG" + kBlockB, 0, 60, 100, 20, 20},
      {"delta + 1 extra bases", kBlockA + kBlockB, kBlockA + "GGG" + kBlockB, 2, 60, 176, 40, 43},
      {"delta + 2 extra bases", kBlockA + kBlockB, kBlockA + "GGGG" + kBlockB, 2, 60, 100, 20, 20},
      {"one base each, match", "A", "A", 2, 25, 5, 1, 1},
      {"one base each, mismatch", "A", "C", 2, 25, 0, 0, 0},
      {"empty second", "ACGT", "", 2, 25, 0, 0, 0},
  };
  for (const banded_case& c : cases) {
    SCOPED_TRACE(c.name);
    mutable_params().gv_delta = c.delta;
    const int64_t n1 = static_cast<int64_t>(c.first.size());
    const int64_t n2 = static_cast<int64_t>(c.second.size());

    const std::vector<uint8_t> a = codes(c.first), b = codes(c.second);
    extension_state right{0, 0, 0};
    banded_extension(side::right, {a.data(), b.data(), false, static_cast<int64_t>(b.size())}, 0,
                     n1, 0, n2, c.x, buffer_.data(), right);
    EXPECT_EQ(right.gain, c.gain);
    EXPECT_EQ(right.pos1, c.end1);
    EXPECT_EQ(right.pos2, c.end2);

    const std::vector<uint8_t> ra = codes(reversed(c.first)), rb = codes(reversed(c.second));
    extension_state left{0, n1, n2};
    banded_extension(side::left, {ra.data(), rb.data(), false, static_cast<int64_t>(rb.size())}, n1,
                     n1, n2, n2, c.x, buffer_.data(), left);
    EXPECT_EQ(left.gain, c.gain);
    EXPECT_EQ(left.pos1, n1 - c.end1);
    EXPECT_EQ(left.pos2, n2 - c.end2);
  }
}

TEST_F(ExtensionTest, BandedExtensionStaysWithinTheGivenLengths) {
  // Identical sequences well beyond the allowed lengths: the extension ends at them.
  const std::vector<uint8_t> a = codes(kTwelve + kTwelve);
  extension_state right{0, 4, 4};
  banded_extension(side::right, {a.data(), a.data(), false, static_cast<int64_t>(a.size())}, 4, 6,
                   4, 9, 25, buffer_.data(), right);
  EXPECT_EQ(right.gain, 30);
  EXPECT_EQ(right.pos1, 10);
  EXPECT_EQ(right.pos2, 10);

  extension_state left{0, 20, 20};
  banded_extension(side::left, {a.data(), a.data(), false, static_cast<int64_t>(a.size())}, 20, 9,
                   20, 5, 25, buffer_.data(), left);
  EXPECT_EQ(left.gain, 25);
  EXPECT_EQ(left.pos1, 15);
  EXPECT_EQ(left.pos2, 15);
}

struct link_case {
  const char* name;
  std::string first, second;
  int64_t delta, t;
  int64_t score;
};

TEST_F(ExtensionTest, LinkAlignmentScoresTheWholeRegion) {
  const std::vector<link_case> cases = {
      {"one deletion", "ACGT", "AGT", 2, 1000, 15 - 16},
      {"three trailing bases of the first", "ACGTA", "AC", 2, 1000, 10 - 16 - 2 * 4},
      {"no base against three", "", "ACG", 2, 1000, -16 - 2 * 4},
      {"three bases against none", "ACG", "", 2, 1000, -16 - 2 * 4},
      {"empty region", "", "", 2, 1000, 0},
      {"one base each, match", "A", "A", 2, 1000, 5},
      {"one base each, transition", "A", "G", 2, 1000, -3},
      {"one base each, small T", "A", "C", 2, 1, -4},
      {"identical", kTwelve, kTwelve, 2, 1000, 60},
      // Every diagonal but the starting one drops in the first layer.
      {"collapsed band", kTwelve, kTwelve, 2, 19, -19},
      // The corner diagonal -1 drops in the first layer while diagonal 1 survives.
      {"dropped corner", "AGTTGCACGG", "CAGTTGCAC", 0, 11, kMinusInfinity},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    mutable_params().gv_delta = c.delta;
    // Put the region inside longer sequences to check that it reads nothing outside it.
    const std::vector<uint8_t> a = codes("TT" + c.first + "TT");
    const std::vector<uint8_t> b = codes("CCC" + c.second + "CCC");
    const sequence_pair s{a.data(), b.data(), false, static_cast<int64_t>(b.size())};
    const auto n1 = static_cast<int64_t>(c.first.size());
    const auto n2 = static_cast<int64_t>(c.second.size());
    EXPECT_EQ(link_alignment(s, 2, n1, 3, n2, c.t, buffer_.data()), c.score);
    vector_scores vectors;  // the same on vectors, where the processor has them
    EXPECT_EQ(link_alignment(s, 2, n1, 3, n2, c.t, buffer_.data(), &vectors), c.score);
  }
}

struct walk_case {
  const char* name;
  side dir;
  std::string first, second;
  int64_t p1, n1, p2, n2;
  int64_t x;
  int64_t gain, pos1, pos2;
};

TEST_F(ExtensionTest, DiagonalWalks) {
  const std::vector<walk_case> cases = {
      {"right, identical", side::right, kTwelve, kTwelve, 0, 12, 0, 12, 25, 50, 10, 10},
      // Shift 0 drops after seven transversions; shift 1 restarts at go + ge = -20.
      {"right, starting diagonal drops", side::right, "ACACACACACAC", "CACACACACACAC", 0, 12, 0, 13,
       25, 30, 10, 11},
      {"right, n = delta + 1", side::right, "ACG", "ACG", 0, 3, 0, 3, 25, 5, 1, 1},
      {"right, n = delta", side::right, "ACG", "ACG", 0, 2, 0, 2, 25, 0, 0, 0},
      {"left, identical", side::left, kTwelve, kTwelve, 12, 12, 12, 12, 25, 45, 3, 3},
      {"left, starting diagonal drops", side::left, "CACACACACACA", "CACACACACACAC", 12, 12, 13, 13,
       25, 25, 3, 3},
      {"left, n = delta + 1", side::left, "ACG", "ACG", 3, 3, 3, 3, 25, 0, 3, 3},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> a = codes(c.first), b = codes(c.second);
    const sequence_pair s{a.data(), b.data(), false, static_cast<int64_t>(b.size())};
    extension_state st{0, c.p1, c.p2};
    diagonal_walk(c.dir, s, c.p1, c.n1, c.p2, c.n2, c.x, st);
    EXPECT_EQ(st.gain, c.gain);
    EXPECT_EQ(st.pos1, c.pos1);
    EXPECT_EQ(st.pos2, c.pos2);
  }
}

// A poly-A chunk against itself from the same position: without the self rule every
// operation would stay on the starting diagonal and pair each position with itself.
TEST_F(ExtensionTest, SelfScanNeverPairsAPositionWithItself) {
  const std::vector<uint8_t> a = codes(kPolyA);
  const sequence_pair s{a.data(), a.data(), true, static_cast<int64_t>(a.size())};
  const int64_t x = 25;

  extension_state st{0, 0, 0};
  diagonal_walk(side::right, s, 0, 12, 0, 12, x, st);
  EXPECT_EQ(st.gain, -20 + 10 * 5);
  EXPECT_EQ(st.pos1, 10);
  EXPECT_EQ(st.pos2, 11);

  st = {0, 12, 12};
  diagonal_walk(side::left, s, 12, 12, 12, 12, x, st);
  EXPECT_EQ(st.gain, -20 + 9 * 5);
  EXPECT_EQ(st.pos1, 3);
  EXPECT_EQ(st.pos2, 2);

  // Diagonals 1 and -1 tie at 39; with n1 = n2 the decreasing order visits 1 first.
  st = {0, 0, 0};
  banded_extension(side::right, s, 0, 12, 0, 12, x, buffer_.data(), st);
  EXPECT_EQ(st.gain, -16 + 11 * 5);
  EXPECT_EQ(st.pos1, 11);
  EXPECT_EQ(st.pos2, 12);

  st = {0, 12, 12};
  banded_extension(side::left, s, 12, 12, 12, 12, x, buffer_.data(), st);
  EXPECT_EQ(st.gain, -16 + 11 * 5);
  EXPECT_EQ(st.pos1, 1);
  EXPECT_EQ(st.pos2, 0);

  // Leaving the starting diagonal and coming back costs two gap openings.
  EXPECT_EQ(link_alignment(s, 0, 4, 0, 4, 1000, buffer_.data()), -16 + 3 * 5 - 16);
}

TEST_F(ExtensionTest, BandedVisitingOrderFollowsTheShorterSequence) {
  // n1 < n2: increasing order, so diagonal -1 wins the tie at 39; the extra C of the
  // second sequence only lowers diagonal 1.
  const std::vector<uint8_t> a = codes(kPolyA + "C");
  const sequence_pair s{a.data(), a.data(), true, static_cast<int64_t>(a.size())};
  extension_state st{0, 0, 0};
  banded_extension(side::right, s, 0, 12, 0, 13, 25, buffer_.data(), st);
  EXPECT_EQ(st.gain, 39);
  EXPECT_EQ(st.pos1, 12);
  EXPECT_EQ(st.pos2, 11);
}

TEST_F(ExtensionTest, ExtensionsKeepABetterGainPassedIn) {
  const std::vector<uint8_t> a = codes(kTwelve);
  const sequence_pair s{a.data(), a.data(), false, static_cast<int64_t>(a.size())};
  extension_state st{1000, 7, 8};
  banded_extension(side::right, s, 0, 12, 0, 12, 25, buffer_.data(), st);
  diagonal_walk(side::right, s, 0, 12, 0, 12, 25, st);
  banded_extension(side::left, s, 12, 12, 12, 12, 25, buffer_.data(), st);
  diagonal_walk(side::left, s, 12, 12, 12, 12, 25, st);
  EXPECT_EQ(st.gain, 1000);
  EXPECT_EQ(st.pos1, 7);
  EXPECT_EQ(st.pos2, 8);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// A walk on a shifted diagonal reads into the anchoring run; with a run shorter than delta
// at the very end of the second sequence it must stop at the sequence end, not read past it.
class DiagonalWalkBounds : public velk_test::clean_state {};

TEST_F(DiagonalWalkBounds, ShiftedDiagonalsStayInsideTheSecondSequence) {
  mutable_params().gv_delta = 23;
  const std::vector<uint8_t> first = velk_test::codes(std::string(60, 'A') + "ACGTACG");
  const std::vector<uint8_t> second = velk_test::codes(std::string(60, 'A') + "ACGTACG");
  const sequence_pair s{first.data(), second.data(), false, static_cast<int64_t>(second.size())};
  // Left walk from the start of the last five bases: negative shifts read towards the end.
  extension_state left{0, 62, 62};
  diagonal_walk(side::left, s, 62, 62, 62, 62, 25, left);
  EXPECT_EQ(left.pos1 - left.pos2, 0);
  // Right walk from the start: negative shifts read before position 0.
  extension_state right{0, 0, 0};
  diagonal_walk(side::right, s, 0, 67, 0, 67, 25, right);
  EXPECT_GT(right.gain, 0);
}

}  // namespace
}  // namespace velk
