// End-to-end tests of the result options: --drop-contained, --calibrated and --split-joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_result;
using velk_test::velk;
using velk_test::write_temp_file;

// A 4 kb slice of a simulated genome and its descendant (15 % substitutions, 2 % indels):
// joining builds one long alignment, and four of its pieces stay in the list beside it.
const std::string kPiecesA = VELK_TEST_DATA "/joined_pieces_a.fa";
const std::string kPiecesB = VELK_TEST_DATA "/joined_pieces_b.fa";
const std::string kContigs = VELK_TEST_DATA "/B_anthracis_contigs.fasta";
const std::string kSlice = VELK_TEST_DATA "/B_anthracis_Mslice.fasta";

struct tab_line {
  long q1, q2, s1, s2;
};

// Positions of a -d 2 -F line, the second pair ordered.
tab_line positions(const std::string& l) {
  tab_line t{};
  EXPECT_EQ(std::sscanf(l.c_str(), "%*s\t%*s\t%*f\t%*d\t%*d\t%*d\t%ld\t%ld\t%ld\t%ld", &t.q1, &t.q2,
                        &t.s1, &t.s2),
            4)
      << l;
  if (t.s1 > t.s2) std::swap(t.s1, t.s2);
  return t;
}

bool inside(const tab_line& a, const tab_line& b) {
  return b.q1 <= a.q1 && a.q2 <= b.q2 && b.s1 <= a.s1 && a.s2 <= b.s2;
}

TEST(DropContained, LeavesOutThePiecesOfAJoinedAlignmentAndNothingElse) {
  const run_result all = velk({"-d", "2", "-F", kPiecesA, kPiecesB});
  const run_result kept = velk({"--drop-contained", "-d", "2", "-F", kPiecesA, kPiecesB});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::vector<std::string> a = lines(all.out), k = lines(kept.out);
  ASSERT_FALSE(a.empty());
  const tab_line best = positions(a[0]);
  // The kept lines are the others in their order; every line left out lies inside the best.
  std::size_t j = 0;
  int left_out = 0;
  for (const std::string& l : a) {
    if (j < k.size() && l == k[j]) {
      ++j;
      continue;
    }
    ++left_out;
    EXPECT_TRUE(inside(positions(l), best)) << l;
  }
  EXPECT_EQ(j, k.size());
  EXPECT_EQ(left_out, 4);
  // A parallel similarity 27 diagonals off the joined path stays, though it lies inside.
  EXPECT_TRUE(std::any_of(k.begin() + 1, k.end(),
                          [&](const std::string& l) { return inside(positions(l), best); }));
}

TEST(DropContained, OutputLimitCountsTheReportedAlignments) {
  // Line 200 of the 412 lies inside a better alignment; with -O 250 the option still prints
  // 250 lines: the 249 others and one more.
  const std::vector<std::string> args = {"-O", "250", "-d", "2", "-F", kContigs, kSlice};
  std::vector<std::string> with_option = args;
  with_option.insert(with_option.begin(), "--drop-contained");
  const run_result all = velk(args);
  const run_result kept = velk(with_option);
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::vector<std::string> a = lines(all.out), k = lines(kept.out);
  ASSERT_EQ(a.size(), 250u);
  EXPECT_EQ(k.size(), 250u);
  int missing = 0;
  for (const std::string& l : a) missing += std::find(k.begin(), k.end(), l) == k.end() ? 1 : 0;
  EXPECT_EQ(missing, 1);
}

TEST(DropContained, GivesTheSameBytesForEveryThreadCount) {
  const run_result one = velk({"--drop-contained", "-P", "1", kPiecesA, kPiecesB});
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* p : {"2", "5"}) {
    EXPECT_EQ(velk({"--drop-contained", "-P", p, kPiecesA, kPiecesB}).out, one.out) << p;
  }
}

}  // namespace

namespace {

// A random FASTA record of `n` bases, 50 % GC, from a fixed seed; each base repeats the one
// before it with probability `repeat` (a neighbour bias that base frequencies do not show).
std::string random_record(uint64_t seed, int n, double repeat = 0) {
  std::string text = ">random" + std::to_string(seed) + "\n";
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  char before = 'A';
  for (int i = 0; i < n; ++i) {
    const uint64_t v = next();
    if (i == 0 || static_cast<double>(next() >> 11) * 0x1.0p-53 >= repeat) before = "ACGT"[v >> 62];
    text += before;
    if (i % 80 == 79) text += '\n';
  }
  return text + "\n";
}

std::vector<double> evalues(const std::string& out) {
  std::vector<double> e;
  for (const std::string& l : lines(out)) {
    double v = 0;
    EXPECT_EQ(std::sscanf(l.c_str(), "%*s\t%*s\t%*f\t%*d\t%*d\t%*d\t%*d\t%*d\t%*d\t%*d\t%lf", &v),
              1)
        << l;
    e.push_back(v);
  }
  return e;
}

// On unrelated random pairs the number of alignments with E <= x is about x per pair, also
// when the bases follow each other with a bias (the fit draws its random bases so).
TEST(Calibrated, CountsOnRandomPairsFollowTheEValues) {
  constexpr int kPairs = 4;
  for (const double repeat : {0.0, 0.3}) {
    int at10 = 0, at1 = 0, plain10 = 0;
    for (int p = 0; p < kPairs; ++p) {
      const std::string a = write_temp_file(random_record(2 * p + 11, 400000, repeat));
      const std::string b = write_temp_file(random_record(2 * p + 12, 400000, repeat));
      const run_result r = velk({"--calibrated", "-d", "2", "-F", a, b});
      ASSERT_EQ(r.status, 0) << r.err;
      for (const double e : evalues(r.out)) {
        EXPECT_LE(e, 10.0);
        at10 += e <= 10 ? 1 : 0;
        at1 += e <= 1 ? 1 : 0;
      }
      plain10 += static_cast<int>(lines(velk({"-d", "2", "-F", a, b}).out).size());
    }
    // A wide factor around 40 and 4; the E-values of the default list are too small.
    EXPECT_GE(at10, 10) << repeat;
    EXPECT_LE(at10, 120) << repeat;
    EXPECT_LE(at1, 16) << repeat;
    EXPECT_GT(plain10, at10) << repeat;
  }
}

TEST(Calibrated, TheEValueThresholdIsAFilterOnTheFinalEValue) {
  const std::string a = write_temp_file(random_record(31, 300000));
  const std::string b = write_temp_file(random_record(32, 300000));
  const run_result wide = velk({"--calibrated", "-E", "1000", "-d", "2", "-F", a, b});
  ASSERT_EQ(wide.status, 0) << wide.err;
  // The tabular E-values have two digits (10.5 prints as 10): the positions format gives
  // the same alignments in the same order with six.
  std::vector<double> precise;
  for (const std::string& l : lines(velk({"--calibrated", "-E", "1000", "-d", "0", a, b}).out)) {
    double v = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "%*[^E]Ev: %lf", &v), 1) << l;
    precise.push_back(v);
  }
  ASSERT_EQ(precise.size(), lines(wide.out).size());
  for (const char* x : {"100", "10", "1"}) {
    std::vector<std::string> kept;
    for (std::size_t k = 0; k < precise.size(); ++k) {
      if (precise[k] <= std::stod(x)) kept.push_back(lines(wide.out)[k]);
    }
    EXPECT_EQ(lines(velk({"--calibrated", "-E", x, "-d", "2", "-F", a, b}).out), kept) << x;
  }
}

TEST(Calibrated, AScoringWithoutANegativeExpectedScoreStopsWithTheLambdaError) {
  // -L spares the ungapped statistics; the fit still needs a negative expected score.
  const std::vector<std::string> args = {"-L", "0.2,0.1", "-C", "5,-1,-1,-1", kPiecesA, kPiecesB};
  EXPECT_EQ(velk(args).status, 0);
  std::vector<std::string> calibrated = args;
  calibrated.insert(calibrated.begin(), "--calibrated");
  const run_result r = velk(calibrated);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Lambda value cannot be computed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Calibrated, ShowsTheFittedValuesAndGivesTheSameBytesForEveryThreadCount) {
  const run_result one = velk({"--calibrated", "-P", "1", kPiecesA, kPiecesB});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("  gapped lambda = "), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("  gapped K      = "), std::string::npos);
  EXPECT_NE(one.err.find("E-values count 2 strands"), std::string::npos);
  const run_result three = velk({"--calibrated", "-P", "3", kPiecesA, kPiecesB});
  EXPECT_EQ(three.out, one.out);
  // The fitted values too (the report's worker blocks follow -P).
  auto fitted = [](const std::string& err) {
    const std::size_t from = err.find("  gapped lambda");
    return err.substr(from, err.find("  rho") - from);
  };
  EXPECT_EQ(fitted(three.err), fitted(one.err));
  EXPECT_NE(velk({kPiecesA, kPiecesB}).out, one.out);  // other E-values and bit scores
  const run_result forward = velk({"--calibrated", "-r", "0", kPiecesA, kPiecesB});
  EXPECT_NE(forward.err.find("E-values count 1 strand)"), std::string::npos) << forward.err;
}

}  // namespace

namespace {

// Two homologous islands of a simulated pair (10 % substitutions, 2 % indels) with 200
// unrelated bases between them: first file 304..492 and 696..1434, second file 304..499
// and 703..1446 (1-based).
const std::string kIslandsA = VELK_TEST_DATA "/island_pair_a.fa";
const std::string kIslandsB = VELK_TEST_DATA "/island_pair_b.fa";

bool within(const tab_line& t, long q1, long q2, long s1, long s2) {
  return t.q1 >= q1 && t.q2 <= q2 && t.s1 >= s1 && t.s2 <= s2;
}

TEST(SplitJoins, CutsTheAlignmentThatRunsThroughTheUnrelatedStretch) {
  const run_result all = velk({"-d", "2", "-F", kIslandsA, kIslandsB});
  ASSERT_EQ(all.status, 0) << all.err;
  const tab_line joined = positions(lines(all.out)[0]);
  EXPECT_LT(joined.q1, 492);  // the default runs from one island into the other
  EXPECT_GT(joined.q2, 696);
  const run_result split = velk({"--split-joins", "-d", "2", "-F", kIslandsA, kIslandsB});
  ASSERT_EQ(split.status, 0) << split.err;
  bool first = false, second = false;
  for (const std::string& l : lines(split.out)) {
    const tab_line t = positions(l);
    // Nothing runs from one island into the other; the ends overhang by a few bases at most.
    EXPECT_FALSE(t.q1 < 492 && t.q2 > 696) << l;
    if (within(t, 294, 502, 294, 509) && t.q2 - t.q1 > 150) first = true;
    if (within(t, 686, 1444, 693, 1456) && t.q2 - t.q1 > 600) second = true;
  }
  EXPECT_TRUE(first) << split.out;
  EXPECT_TRUE(second) << split.out;
}

TEST(SplitJoins, TrimsTheChanceExtensionsPastTheIslandEnds) {
  // Trimmed to the best-scoring ends alone, the island lines overhang by 3, 2, 3 and 5 bases
  // on the first file; an end kept only where it gains a match's score leaves 2 at most.
  const run_result split = velk({"--split-joins", "-d", "2", "-F", kIslandsA, kIslandsB});
  ASSERT_EQ(split.status, 0) << split.err;
  int islands = 0;
  for (const std::string& l : lines(split.out)) {
    const tab_line t = positions(l);
    if (within(t, 294, 502, 294, 509) && t.q2 - t.q1 > 150) {
      EXPECT_GE(t.q1, 302) << l;
      EXPECT_LE(t.q2, 494) << l;
      ++islands;
    }
    if (within(t, 686, 1444, 693, 1456) && t.q2 - t.q1 > 600) {
      EXPECT_GE(t.q1, 694) << l;
      EXPECT_LE(t.q2, 1436) << l;
      ++islands;
    }
  }
  EXPECT_EQ(islands, 2) << split.out;
}

// Two slices of a simulated long-block pair (15 % substitutions, 2 % indels), each homologous
// from end to end: in the first a 10-base deletion (first file 779..789) drops the score by
// more than twice -X, in the second the rebuilt path strays from the homology's for 200
// bases (first file 651..860: an indel and its way back, 9 diagonals off). Neither is
// unrelated sequence; each record pair stays one line.
const std::string kCutsA = VELK_TEST_DATA "/homology_cuts_a.fa";
const std::string kCutsB = VELK_TEST_DATA "/homology_cuts_b.fa";

TEST(SplitJoins, KeepsHomologyWholeAcrossAnIndelOrAStrayedPath) {
  struct {
    const char* record;
    long q1, q2;  // the homology on the first file, as the default reports it
  } const cases[] = {{"anc_9001_10600", 1, 1599}, {"anc_427801_429300", 2, 1494}};
  const run_result split = velk({"--split-joins", "-d", "2", "-F", kCutsA, kCutsB});
  ASSERT_EQ(split.status, 0) << split.err;
  for (const auto& c : cases) {
    int whole = 0, parts = 0;
    for (const std::string& l : lines(split.out)) {
      if (l.compare(0, l.find('\t'), c.record) != 0) continue;
      const tab_line t = positions(l);
      if (t.q1 <= c.q1 + 1 && t.q2 >= c.q2 - 1) {
        ++whole;
      } else if (t.q2 - t.q1 > 300) {
        ++parts;  // a piece of the homology cut off from the rest
      }
    }
    EXPECT_EQ(whole, 1) << c.record << "\n" << split.out;
    EXPECT_EQ(parts, 0) << c.record << "\n" << split.out;
  }
}

TEST(SplitJoins, WithTheOtherOptionsGivesTheSameBytesForEveryThreadCount) {
  const std::vector<std::string> args = {
      "--split-joins", "--drop-contained", "--calibrated", "-d", "1", kIslandsA, kIslandsB};
  std::vector<std::string> one = args, four = args;
  one.insert(one.begin(), {"-P", "1"});
  four.insert(four.begin(), {"-P", "4"});
  const run_result r1 = velk(one);
  ASSERT_EQ(r1.status, 0) << r1.err;
  EXPECT_EQ(velk(four).out, r1.out);
  // The pieces inside the island alignments are gone; each island is one line.
  const run_result tab = velk(
      {"--split-joins", "--drop-contained", "--calibrated", "-d", "2", "-F", kIslandsA, kIslandsB});
  int inside_islands = 0;
  for (const std::string& l : lines(tab.out)) {
    const tab_line t = positions(l);
    if (within(t, 294, 502, 294, 509) || within(t, 686, 1444, 693, 1456)) ++inside_islands;
  }
  EXPECT_EQ(inside_islands, 2) << tab.out;
}

}  // namespace
