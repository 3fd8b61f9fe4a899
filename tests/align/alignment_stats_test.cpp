/*
 * Tests of alignment_stats_MA, the pass that walks an MA's columns and tallies mismatches, gaps
 * and trinucleotides. A test describes its alignment as runs, test_ma links them into the tuple
 * chain of an MA, and the fixture's pass encodes both strings, clears the tables and calls the
 * function. Results come back in two places: per-alignment counters in the MA, and trinucleotide
 * tables in the fixture's filter_tables. Only the tables are cleared between passes, so each pass
 * gets a newly built test_ma, whose counters start at zero. The small cases have hand-computed
 * counts, and the last test checks sums that must agree for random alignments.
 */
#include "align/alignment_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

using velk_test::codes;

// Table index of the three letters at t, which must hold at least three characters. It goes
// through the same letter and base tables as the sequences, so the expectations do not depend on
// how bases are numbered.
int triplet(const char* t) {
  auto base = [](char c) {
    return static_cast<int>(code_base[letter_code[static_cast<uint8_t>(c)]]);
  };
  return triplet_code(base(t[0]), base(t[1]), base(t[2]));
}

// A tuple by its first-sequence start, second-sequence start and size.
struct run {
  int64_t q, s, size;
};

// An MA over the given runs with the given ends; owns its tuple chain.
class test_ma {
 public:
  test_ma(const std::vector<run>& runs, int64_t q_start, int64_t s_start, int64_t q_end,
          int64_t s_end) {
    ma_.q_start = q_start;
    ma_.s_start = s_start;
    ma_.q_end = q_end;
    ma_.s_end = s_end;
    // place points at the link to fill next, first the head of the chain and then each new tuple's
    // next, so the runs keep their order and no run at all leaves the chain empty.
    tuple** place = &ma_.tuples;
    // A tuple stores its end in the second sequence and its diagonal, not its two starts: the run
    // {3, 4, 1} becomes end 5, diagonal 1, size 1.
    for (const run& r : runs) {
      *place = new tuple{nullptr, r.s + r.size, r.s - r.q, r.size};
      place = &(*place)->next;
    }
  }
  // A copy would share the tuple chain, and both destructors would delete it.
  test_ma(const test_ma&) = delete;
  test_ma& operator=(const test_ma&) = delete;
  ~test_ma() {
    while (ma_.tuples != nullptr) {
      // The link is read before its tuple is deleted.
      tuple* next = ma_.tuples->next;
      delete ma_.tuples;
      ma_.tuples = next;
    }
  }
  MA& ma() { return ma_; }

 private:
  MA ma_{};
};

int64_t sum(const int64_t* counts, int n) {
  // The int64_t zero sets the type of the running total; a plain 0 would add in int.
  return std::accumulate(counts, counts + n, int64_t{0});
}

class AlignmentStats : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    // Set after the base class's SetUp so that this value is the one in force; the random test
    // derives its region lengths from it.
    mutable_params().gv_delta = 3;
  }

  // Clears the record's statistics and the tables, as the filter does, and runs the pass.
  void pass(const std::string& first, const std::string& second, test_ma& m) {
    // The codes are kept in members, so the pointers handed to the pass stay valid during the
    // call.
    first_ = codes(first);
    second_ = codes(second);
    std::fill(f_->triplet_count1, f_->triplet_count1 + 64, 0);
    std::fill(f_->triplet_count2, f_->triplet_count2 + 64, 0);
    std::fill(f_->triplet_match, f_->triplet_match + 64, 0);
    std::fill(f_->triplet_pairs.data(), f_->triplet_pairs.data() + 64 * 64, 0);
    EXPECT_EQ(alignment_stats_MA(first_.data(), second_.data(), m.ma(), f_->view()), 0);
  }

  int64_t pairs_total() const { return sum(f_->triplet_pairs.data(), 64 * 64); }

  std::unique_ptr<filter_tables> f_ = std::make_unique<filter_tables>();
  std::vector<uint8_t> first_, second_;
};

TEST_F(AlignmentStats, OneTupleWithoutRegions) {
  test_ma m({{0, 0, 10}}, 0, 0, 10, 10);
  pass("ACGTTGCAAC", "ACGTTGCAAC", m);
  const MA& a = m.ma();
  for (int64_t v : {a.ts, a.tv, a.indels, a.s_gaps, a.q_gaps, a.s_gap_opens, a.q_gap_opens,
                    a.triplet_mutations[0], a.triplet_mutations[1], a.triplet_mutations[2],
                    a.s_triplet_mutations[0], a.s_triplet_mutations[1], a.s_triplet_mutations[2]}) {
    EXPECT_EQ(v, 0);
  }
  // Ten pair columns hold 10 - 2 = 8 overlapping trinucleotides. The strings are equal and contain
  // no AAA, so the match and pair tables reach 8 as well.
  EXPECT_EQ(sum(f_->triplet_count1, 64), 8);
  EXPECT_EQ(sum(f_->triplet_count2, 64), 8);
  EXPECT_EQ(sum(f_->triplet_match, 64), 8);
  EXPECT_EQ(pairs_total(), 8);
  EXPECT_EQ(f_->triplet_count1[triplet("ACG")], 1);
  EXPECT_EQ(f_->triplet_pairs[triplet("GCA")][triplet("GCA")], 1);
}

// One tuple covering both strings, on the diagonal given by the second string's offset.
struct pair_case {
  const char* name;
  std::string first, second;
  int64_t offset;  // second-sequence start of the tuple; the first starts at 0
  // Mismatches by position modulo 3, in the first and in the second sequence. In the parity case
  // the A/G pair lies at 7 and 9, so it counts under 1 for the first and 0 for the second.
  int64_t mutations[3], s_mutations[3];
  int64_t ts, tv;
  // Number of windows of three matching columns in a row: the parity case has 10 windows, and its
  // one mismatch spoils 3, leaving 7.
  int64_t match_total;
};

TEST_F(AlignmentStats, PairColumnRules) {
  const std::vector<pair_case> cases = {
      {"matches never three in a row", "ACGTACGTA", "ACTTAAGTT", 0, {0, 0, 3}, {0, 0, 3}, 0, 3, 0},
      {"lowercase and U count as their uppercase and T",
       "ACGTACGTAC",
       "acgUacguac",
       0,
       {0, 0, 0},
       {0, 0, 0},
       0,
       0,
       8},
      {"position parity", "ACGTTGCAACGT", "GGACGTTGCGACGT", 2, {0, 1, 0}, {1, 0, 0}, 1, 0, 7},
      {"ambiguous codes by the same bit test", "RRAC", "NYAC", 0, {1, 1, 0}, {1, 1, 0}, 1, 1, 0},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t n = static_cast<int64_t>(c.first.size());
    test_ma m({{0, c.offset, n}}, 0, c.offset, n, c.offset + n);
    pass(c.first, c.second, m);
    const MA& a = m.ma();
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.triplet_mutations[k], c.mutations[k]) << k;
      EXPECT_EQ(a.s_triplet_mutations[k], c.s_mutations[k]) << k;
    }
    EXPECT_EQ(a.ts, c.ts);
    EXPECT_EQ(a.tv, c.tv);
    EXPECT_EQ(sum(f_->triplet_match, 64), c.match_total);
    // Mismatches and ambiguous letters do not interrupt the trinucleotide counts, so n columns
    // give n - 2 in either sequence.
    EXPECT_EQ(sum(f_->triplet_count1, 64), n - 2);
    EXPECT_EQ(sum(f_->triplet_count2, 64), n - 2);
  }
}

TEST_F(AlignmentStats, CaseAndUDoNotChangeTheTables) {
  test_ma upper({{0, 0, 10}}, 0, 0, 10, 10);
  pass("ACGTACGTAC", "ACGTACGTAC", upper);
  // Copied because the next pass clears the tables.
  const std::vector<int64_t> count2(f_->triplet_count2, f_->triplet_count2 + 64);
  const std::vector<int64_t> match(f_->triplet_match, f_->triplet_match + 64);
  test_ma lower({{0, 0, 10}}, 0, 0, 10, 10);
  pass("ACGTACGTAC", "acgUacguac", lower);
  EXPECT_EQ(std::vector<int64_t>(f_->triplet_count2, f_->triplet_count2 + 64), count2);
  EXPECT_EQ(std::vector<int64_t>(f_->triplet_match, f_->triplet_match + 64), match);
}

TEST_F(AlignmentStats, TrinucleotidesAcrossAGap) {
  // ACG-T over ACGCT: two tuples and a middle region of lengths 0 and 1.
  test_ma m({{0, 0, 3}, {3, 4, 1}}, 0, 0, 4, 5);
  pass("ACGT", "ACGCT", m);
  const int acg = triplet("ACG");
  const int cgt = triplet("CGT");
  for (const int64_t* table : {f_->triplet_count1, f_->triplet_count2}) {
    EXPECT_EQ(table[acg], 1);
    // CGT is read across the gap column, which adds no base to either word.
    EXPECT_EQ(table[cgt], 1);
    EXPECT_EQ(sum(table, 64), 2);
  }
  EXPECT_EQ(f_->triplet_match[acg], 1);
  // Only ACG counts as a match: the gap breaks the run of matching columns, and the single T after
  // it is too short for another.
  EXPECT_EQ(sum(f_->triplet_match, 64), 1);
  EXPECT_EQ(f_->triplet_pairs[acg][acg], 1);
  EXPECT_EQ(f_->triplet_pairs[cgt][cgt], 1);
  EXPECT_EQ(pairs_total(), 2);
  const MA& a = m.ma();
  EXPECT_EQ(a.indels, 1);
  // q_gaps counts second-sequence bases that face a gap in the first sequence; s_gaps counts the
  // reverse.
  EXPECT_EQ(a.q_gaps, 1);
  EXPECT_EQ(a.q_gap_opens, 1);
  EXPECT_EQ(a.s_gaps, 0);
}

TEST_F(AlignmentStats, AaaIsLeftOutOfThePairTable) {
  test_ma m({{0, 0, 4}}, 0, 0, 4, 4);
  pass("AAAC", "CAAC", m);
  EXPECT_EQ(f_->triplet_count1[triplet("AAA")], 1);
  EXPECT_EQ(f_->triplet_count2[triplet("CAA")], 1);
  // The column triple AAA over CAA enters both single counts but not the pair table, so the total
  // is 1 although there are two triples.
  EXPECT_EQ(f_->triplet_pairs[triplet("AAA")][triplet("CAA")], 0);
  EXPECT_EQ(f_->triplet_pairs[triplet("AAC")][triplet("AAC")], 1);
  EXPECT_EQ(pairs_total(), 1);
}

TEST_F(AlignmentStats, MiddleRegionOfSecondSequenceBasesOnly) {
  test_ma m({{0, 0, 4}, {4, 7, 4}}, 0, 0, 8, 11);
  pass("ACGTACGT", "ACGTGGGACGT", m);
  const MA& a = m.ma();
  EXPECT_EQ(a.indels, 3);
  EXPECT_EQ(a.q_gaps, 3);
  // Three adjacent gap columns are one opening.
  EXPECT_EQ(a.q_gap_opens, 1);
  EXPECT_EQ(a.s_gaps, 0);
  EXPECT_EQ(a.s_gap_opens, 0);
}

// End regions are read at their own positions: ACGT- over ACGTT before the tuple (the
// left kind puts the gap next to the anchor), ACG-T over ACGTT after it.
struct end_region_case {
  const char* name;
  std::string first, second;
  run tuple_run;
  // The gap splits the matches: runs of 4 and 4 give 2 + 2 = 4 on the left, runs of 7 and 1 give 5
  // + 0 on the right.
  int64_t match_total;
};

TEST_F(AlignmentStats, EndRegionsAreRealigned) {
  const std::vector<end_region_case> cases = {
      {"left region", "ACGTGGGG", "ACGTTGGGG", {4, 5, 4}, 4},
      {"right region", "GGGGACGT", "GGGGACGTT", {0, 0, 4}, 5},
  };
  for (const end_region_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t n1 = static_cast<int64_t>(c.first.size());
    const int64_t n2 = static_cast<int64_t>(c.second.size());
    test_ma m({c.tuple_run}, 0, 0, n1, n2);
    pass(c.first, c.second, m);
    const MA& a = m.ma();
    EXPECT_EQ(a.ts + a.tv, 0);
    EXPECT_EQ(a.q_gaps, 1);
    EXPECT_EQ(a.q_gap_opens, 1);
    EXPECT_EQ(a.s_gaps, 0);
    EXPECT_EQ(sum(f_->triplet_match, 64), c.match_total);
    EXPECT_EQ(sum(f_->triplet_count1, 64), 6);
  }
}

TEST_F(AlignmentStats, IdentitiesOnRandomAlignments) {
  std::mt19937 rng(5);
  const std::string letters = "ACGTACGTacgtN";
  auto random_string = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letters[rng() % letters.size()];
    return s;
  };
  const int64_t e = params().gv_delta + 1;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Left region of lengths 1 + rng % 20 with a difference of at most e, then tuples with
    // middle regions of 0 to 12 bases each (the first one empty), then a right region.
    const int64_t left1 = 1 + rng() % 20;
    // The cast keeps the sum signed, as it can fall below zero: with e = 4, left1 = 2 and a draw
    // of 0 it is -2, which max raises to 1.
    const int64_t left2 =
        std::max<int64_t>(1, left1 + static_cast<int64_t>(rng() % (2 * e + 1)) - e);
    std::vector<run> runs;
    int64_t q = left1;
    int64_t s = left2;
    for (int t = 0; t < 5; ++t) {
      if (t > 0) {
        q += t == 1 ? 0 : rng() % 13;
        s += t == 1 ? 0 : rng() % 13;
      }
      const int64_t size = 1 + rng() % 25;
      runs.push_back({q, s, size});
      q += size;
      s += size;
    }
    const int64_t right1 = 1 + rng() % 20;
    const int64_t right2 =
        std::max<int64_t>(1, right1 + static_cast<int64_t>(rng() % (2 * e + 1)) - e);
    test_ma m(runs, 0, 0, q + right1, s + right2);
    pass(random_string(q + right1), random_string(s + right2), m);

    const MA& a = m.ma();
    // Each pair column after the first two completes one word, hence the 2; the five tuples of at
    // least one base guarantee that many columns.
    const int64_t pair_columns = sum(f_->triplet_count1, 64) + 2;  // word A never resets
    // A first-sequence base is either paired or faces a gap in the second sequence, so taking away
    // s_gaps leaves the pairs; the next check does the same from the other side.
    EXPECT_EQ(pair_columns, (a.q_end - a.q_start) - a.s_gaps);
    EXPECT_EQ(pair_columns, (a.s_end - a.s_start) - a.q_gaps);
    // Each mismatch is either ts or tv and falls in one of three positions, whichever sequence
    // gives the position.
    EXPECT_EQ(a.ts + a.tv, sum(a.triplet_mutations, 3));
    EXPECT_EQ(a.ts + a.tv, sum(a.s_triplet_mutations, 3));
    EXPECT_EQ(a.indels, a.s_gaps + a.q_gaps);
    EXPECT_LE(a.s_gap_opens, a.s_gaps);
    EXPECT_LE(a.q_gap_opens, a.q_gaps);
    EXPECT_EQ(sum(f_->triplet_count2, 64), sum(f_->triplet_count1, 64));
  }
}

}  // namespace
}  // namespace velk
