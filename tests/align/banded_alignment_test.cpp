#include "align/banded_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "align/ma_builder.h"
#include "base/parameters.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

using velk_test::codes;

constexpr region_names kNames{"test_region"};

// A region over the whole of both code arrays: from (0, 0) for the middle and right kinds,
// anchored after their last bases for the left kind.
region whole(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
             region_kind kind) {
  const int64_t len1 = static_cast<int64_t>(first.size());
  const int64_t len2 = static_cast<int64_t>(second.size());
  const bool left = kind == region_kind::left;
  return region{first.data(), left ? len1 : 0, len1, second.data(), left ? len2 : 0, len2, kind};
}

std::vector<int32_t> align(const region& r) {
  std::vector<int32_t> path;
  alignment_SG_Border(r, kNames, path);
  return path;
}

int64_t start1(const region& r) { return r.kind == region_kind::left ? r.pos1 - r.len1 : r.pos1; }
int64_t start2(const region& r) { return r.kind == region_kind::left ? r.pos2 - r.len2 : r.pos2; }

// The two printed rows of the columns, '-' for a gap.
struct rows {
  std::string top, bottom;
};

rows render(const region& r, const std::vector<int32_t>& path) {
  rows out;
  int64_t i = start1(r);
  int64_t j = start2(r);
  for (int32_t code : path) {
    out.top += is_second_base_code(code) ? '-' : code_letter[r.first[i++]];
    out.bottom += is_first_base_code(code) ? '-' : code_letter[r.second[j++]];
  }
  return out;
}

// Score of the columns taken in DP order (sequence order for the middle and right kinds).
int64_t path_score(const region& r, const std::vector<int32_t>& path) {
  int64_t score = 0;
  int64_t i = start1(r);
  int64_t j = start2(r);
  for (int32_t code : path) {
    if (is_pair_code(code)) {
      score += params().score_table[r.first[i++]][r.second[j++]];
    } else {
      score += (code == kFirstGapOpen || code == kSecondGapOpen) ? params().gv_gap_open
                                                                 : params().gv_gap_extend;
      if (is_first_base_code(code)) ++i;
      if (is_second_base_code(code)) ++j;
    }
  }
  return score;
}

// Full (unbanded) global alignment score with both ends fixed, under the same gap model:
// one gap state for both sequences.
int64_t reference_score(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  constexpr int64_t kNone = -1000000000000;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<std::vector<int64_t>> pair(n + 1, std::vector<int64_t>(m + 1, kNone));
  std::vector<std::vector<int64_t>> gap(n + 1, std::vector<int64_t>(m + 1, kNone));
  pair[0][0] = 0;
  for (std::size_t x = 0; x <= n; ++x) {
    for (std::size_t y = 0; y <= m; ++y) {
      if (x > 0 && y > 0) {
        pair[x][y] = std::max(pair[x - 1][y - 1], gap[x - 1][y - 1]) +
                     params().score_table[a[x - 1]][b[y - 1]];
      }
      if (x > 0) {
        gap[x][y] = std::max(gap[x][y], std::max(gap[x - 1][y] + params().gv_gap_extend,
                                                 pair[x - 1][y] + params().gv_gap_open));
      }
      if (y > 0) {
        gap[x][y] = std::max(gap[x][y], std::max(gap[x][y - 1] + params().gv_gap_extend,
                                                 pair[x][y - 1] + params().gv_gap_open));
      }
    }
  }
  return std::max(pair[n][m], gap[n][m]);
}

// Every code is consistent with its neighbour in DP order: a pair of code 2 and a continued
// gap follow a gap column, an opened gap follows a pair or the anchor.
void expect_consistent_codes(const region& r, const std::vector<int32_t>& path) {
  int64_t firsts = 0;
  int64_t seconds = 0;
  const bool left = r.kind == region_kind::left;
  for (std::size_t n = 0; n < path.size(); ++n) {
    const int32_t code = path[n];
    ASSERT_GE(code, kPair);
    ASSERT_LE(code, kSecondGapContinue);
    if (!is_second_base_code(code)) ++firsts;
    if (!is_first_base_code(code)) ++seconds;
    const bool has_before = left ? n + 1 < path.size() : n > 0;
    const bool gap_before = has_before && !is_pair_code(path[left ? n + 1 : n - 1]);
    const bool needs_gap_before =
        code == kPairAfterGap || code == kFirstGapContinue || code == kSecondGapContinue;
    // The left kind's leftmost column is a pair by rule, whatever precedes it in DP order.
    if (left && n == 0) continue;
    EXPECT_EQ(gap_before, needs_gap_before) << "column " << n;
  }
  EXPECT_EQ(firsts, r.len1);
  EXPECT_EQ(seconds, r.len2);
}

class BandedAlignment : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_delta = 3;
  }
};

struct columns_case {
  const char* name;
  std::string first, second;
  region_kind kind;
  std::vector<int32_t> codes;
  std::string top, bottom;
};

TEST_F(BandedAlignment, ColumnsAndCodesInSequenceOrder) {
  const std::string a = "ACGTACGTAC";
  const std::string b = "ACGTTACGTAC";
  const std::vector<columns_case> cases = {
      {"touching tuples", "", "", region_kind::middle, {}, "", ""},
      {"second-sequence bases only", "", "ACG", region_kind::middle, {4, 6, 6}, "---", "ACG"},
      {"first-sequence bases only", "ACG", "", region_kind::middle, {3, 5, 5}, "ACG", "---"},
      {"extra second-sequence T",
       a,
       b,
       region_kind::middle,
       {1, 1, 1, 4, 2, 1, 1, 1, 1, 1, 1},
       "ACG-TACGTAC",
       "ACGTTACGTAC"},
      {"extra first-sequence T",
       b,
       a,
       region_kind::middle,
       {1, 1, 1, 3, 2, 1, 1, 1, 1, 1, 1},
       "ACGTTACGTAC",
       "ACG-TACGTAC"},
      {"right kind, same band result",
       a,
       b,
       region_kind::right,
       {1, 1, 1, 4, 2, 1, 1, 1, 1, 1, 1},
       "ACG-TACGTAC",
       "ACGTTACGTAC"},
      {"left kind moves the gap towards the anchor",
       a,
       b,
       region_kind::left,
       {1, 1, 1, 2, 4, 1, 1, 1, 1, 1, 1},
       "ACGT-ACGTAC",
       "ACGTTACGTAC"},
      {"left kind starts with a pair",
       "TACGT",
       "ACGT",
       region_kind::left,
       {2, 3, 1, 1, 1},
       "TACGT",
       "A-CGT"},
  };
  for (const columns_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> first = codes(c.first);
    const std::vector<uint8_t> second = codes(c.second);
    const region r = whole(first, second, c.kind);
    const std::vector<int32_t> path = align(r);
    EXPECT_EQ(path, c.codes);
    const rows shown = render(r, path);
    EXPECT_EQ(shown.top, c.top);
    EXPECT_EQ(shown.bottom, c.bottom);
  }
}

TEST_F(BandedAlignment, FarCornerScoreOfTheWorkedExample) {
  const std::vector<uint8_t> first = codes("ACGTACGTAC");
  const std::vector<uint8_t> second = codes("ACGTTACGTAC");
  const region r = whole(first, second, region_kind::middle);
  EXPECT_EQ(path_score(r, align(r)), 34);
}

TEST_F(BandedAlignment, RegionInsideLongerSequences) {
  // Positions are absolute: the region is first[2 .. 6) against second[5 .. 10).
  const std::vector<uint8_t> first = codes("TTACGTGG");
  const std::vector<uint8_t> second = codes("CCCCCACGTTCC");
  const region middle{first.data(), 2, 4, second.data(), 5, 5, region_kind::middle};
  EXPECT_EQ(render(middle, align(middle)).top, "ACG-T");
  EXPECT_EQ(render(middle, align(middle)).bottom, "ACGTT");
  const region left{first.data(), 6, 4, second.data(), 10, 5, region_kind::left};
  EXPECT_EQ(render(left, align(left)).top, "ACGT-");
  EXPECT_EQ(render(left, align(left)).bottom, "ACGTT");
}

TEST_F(BandedAlignment, SelfComparisonNeverPairsAPositionWithItself) {
  // With equal lengths the second sequence is the short side, so the tie between the two
  // opened gaps at the far corner goes to a first-sequence base (in DP order, from the
  // far corner): second-sequence base first in sequence order.
  const std::vector<uint8_t> one = codes("A");
  EXPECT_EQ(align(region{one.data(), 0, 1, one.data(), 0, 1, region_kind::middle}),
            (std::vector<int32_t>{4, 5}));
  const std::vector<uint8_t> copy = one;
  EXPECT_EQ(align(region{one.data(), 0, 1, copy.data(), 0, 1, region_kind::middle}),
            (std::vector<int32_t>{1}));

  // The left kind's far-corner column is a pair by rule, so its region here starts off the
  // main diagonal (first[0 .. 14) against second[1 .. 14)).
  const std::vector<uint8_t> chunk = codes("ACGTACGTACGTAC");
  const std::vector<region> regions = {
      whole(chunk, chunk, region_kind::middle), whole(chunk, chunk, region_kind::right),
      region{chunk.data(), 14, 14, chunk.data(), 14, 13, region_kind::left}};
  for (const region& r : regions) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    const std::vector<int32_t> path = align(r);
    expect_consistent_codes(r, path);
    int64_t i = start1(r);
    int64_t j = start2(r);
    int64_t pairs = 0;
    for (int32_t code : path) {
      if (is_pair_code(code)) {
        EXPECT_NE(i, j);
        ++pairs;
      }
      if (!is_second_base_code(code)) ++i;
      if (!is_first_base_code(code)) ++j;
    }
    EXPECT_GT(pairs, 0);  // shifted by one period
  }
}

TEST_F(BandedAlignment, TablesAreSizedByTheShorterSide) {
  // A square table would need 10^10 cells; the band needs 2 rows.
  std::string longer(100000, 'C');
  longer[40000] = 'A';
  const std::vector<uint8_t> a = codes("A");
  const std::vector<uint8_t> l = codes(longer);
  for (bool first_short : {true, false}) {
    SCOPED_TRACE(first_short);
    const region r =
        first_short ? whole(a, l, region_kind::middle) : whole(l, a, region_kind::middle);
    const std::vector<int32_t> path = align(r);
    ASSERT_EQ(path.size(), longer.size());
    EXPECT_EQ(std::count_if(path.begin(), path.end(), is_pair_code), 1);
    expect_consistent_codes(r, path);
  }
}

TEST_F(BandedAlignment, EndRegionFarOutsideTheBandStillAddsUp) {
  mutable_params().gv_delta = 0;
  const std::vector<uint8_t> first = codes("ACGT");
  const std::vector<uint8_t> second = codes("TTTTTTACGTTT");
  for (region_kind kind : {region_kind::right, region_kind::left}) {
    const region r = whole(first, second, kind);
    expect_consistent_codes(r, align(r));
  }
}

TEST_F(BandedAlignment, BestScoreWhenTheBandCoversEveryPath) {
  mutable_params().gv_delta = 12;
  std::mt19937 rng(17);
  const std::string letters = "ACGTacgtNR";
  auto random_codes = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letters[rng() % letters.size()];
    return codes(s);
  };
  std::vector<int32_t> path;
  for (int round = 0; round < 300; ++round) {
    const std::vector<uint8_t> first = random_codes(rng() % 13);
    const std::vector<uint8_t> second = random_codes(rng() % 13);
    SCOPED_TRACE(round);
    const int64_t best = reference_score(first, second);
    for (region_kind kind : {region_kind::middle, region_kind::right}) {
      const region r = whole(first, second, kind);
      alignment_SG_Border(r, kNames, path);
      expect_consistent_codes(r, path);
      EXPECT_EQ(path_score(r, path), best);
    }
    const region left = whole(first, second, region_kind::left);
    alignment_SG_Border(left, kNames, path);
    expect_consistent_codes(left, path);
    if (!first.empty() && !second.empty()) {
      EXPECT_TRUE(is_pair_code(path.front()));
    }
  }
}

struct walked_column {
  int32_t code;
  int64_t p, q;
  bool operator==(const walked_column&) const = default;
};

// The walk of the PSL blocks' example A, widened by two pairs on each side: a left region,
// a tuple, a middle region with a first-sequence C against a gap, a tuple, a right region.
TEST_F(BandedAlignment, ColumnWalkOfAnMaInSequenceOrder) {
  mutable_params().gv_delta = 3;
  const std::vector<uint8_t> first = codes("GGGGGACGTACGTACCATTGCAGGCATGGGGG");
  const std::vector<uint8_t> second = codes("TTTTTACGTACGTACATTGCAGGCATTTTTT");
  const test::built_ma m({3, 3, 29, 28, {{15, 0, 10}, {26, -1, 10}}});
  std::vector<walked_column> expected;
  auto pairs = [&](int64_t p, int64_t q, int64_t n) {
    for (int64_t i = 0; i < n; ++i) expected.push_back({kPair, p + i, q + i});
  };
  pairs(3, 3, 2);   // left region
  pairs(5, 5, 10);  // first tuple
  expected.push_back({kFirstGapOpen, 15, 15});
  expected.push_back({kPairAfterGap, 16, 15});
  pairs(17, 16, 10);  // second tuple
  pairs(27, 26, 2);   // right region
  const region_name_table names{kNames, kNames, kNames};
  std::vector<int32_t> path;
  std::vector<walked_column> walked;
  for_each_column(m.ma(), first.data(), second.data(), names, path,
                  [&](int32_t code, int64_t p, int64_t q) {
                    walked.push_back({code, p, q});
                  });
  ASSERT_EQ(walked.size(), expected.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_TRUE(walked[i] == expected[i])
        << i << ": code " << walked[i].code << " at (" << walked[i].p << ", " << walked[i].q << ")";
  }
}

}  // namespace
}  // namespace velk
