// End-to-end tests of the result options: --drop-contained.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_result;
using velk_test::velk;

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
