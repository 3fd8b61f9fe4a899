#include "seed/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "seed/pattern.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

using velk_test::codes;

// The stored end positions of key k.
std::vector<int64_t> positions(const key_index& index, int64_t k) {
  return {index.listcompress.begin() + index.first[k],
          index.listcompress.begin() + index.first[k + 1]};
}

int64_t build(const std::string& letters, key_index& index, int64_t pattern = 0) {
  const std::vector<uint8_t> codes = velk_test::codes(letters);
  int64_t removed = 0;
  CreateKeyList(codes.data(), static_cast<int64_t>(codes.size()), pattern, removed, index);
  return removed;
}

int64_t key_of(const std::string& window, int64_t pattern = 0) {
  const std::vector<uint8_t> codes = velk_test::codes(window);
  int64_t k = -1;
  EXPECT_TRUE(window_key(gv_seeds, pattern, codes.data(), k)) << window;
  return k;
}

// Every offset range is well formed and first[N] is the stored total.
void expect_well_formed(const key_index& index, int64_t weight) {
  const int64_t keys = int64_t{1} << weight;
  ASSERT_EQ(static_cast<int64_t>(index.first.size()), keys + 1);
  EXPECT_EQ(index.first[0], 0);
  for (int64_t k = 0; k < keys; ++k) ASSERT_LE(index.first[k], index.first[k + 1]) << k;
  EXPECT_EQ(static_cast<int64_t>(index.listcompress.size()), index.first[keys] + 1);
}

// Keys of the low-complexity words, by brute force over all arrangements of each pair of
// bases on the non-joker positions (slow, small patterns only).
std::set<int64_t> excluded_keys(int64_t pattern) {
  std::set<int64_t> keys;
  const int64_t weight = gv_seeds.weight[pattern];
  if (weight < 12) return keys;
  const std::string& motif = gv_seeds.gp_motif[pattern];
  std::vector<size_t> solid;
  for (size_t j = 0; j < motif.size(); ++j) {
    if (motif[j] != '-') solid.push_back(j);
  }
  const int last_b2 = weight >= 16 ? 3 : -1;
  for (uint8_t b1 = 0; b1 < 4; ++b1) {
    for (int b2i = -1; b2i <= last_b2; ++b2i) {
      const uint8_t b2 = b2i < 0 ? b1 : static_cast<uint8_t>(b2i);
      for (uint64_t mask = 0; mask < (uint64_t{1} << solid.size()); ++mask) {
        std::vector<uint8_t> window(motif.size(), b1);
        for (size_t i = 0; i < solid.size(); ++i) {
          if ((mask >> i) & 1) window[solid[i]] = b2;
        }
        int64_t k = 0;
        window_key(gv_seeds, pattern, window.data(), k);
        keys.insert(k);
      }
    }
  }
  return keys;
}

class KeyIndexTest : public velk_test::clean_state {};

TEST_F(KeyIndexTest, PositionsAreWindowEndsInIncreasingOrder) {
  set_patterns({"##"});
  key_index index;
  EXPECT_EQ(build("ACACAC", index), 0);
  expect_well_formed(index, 4);
  EXPECT_EQ(positions(index, key_of("AC")), (std::vector<int64_t>{2, 4, 6}));
  EXPECT_EQ(positions(index, key_of("CA")), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(index.first[16], 5);
}

struct unseedable_case {
  char letter;
  bool mask_lowercase;
  std::vector<int64_t> ends;
};

TEST_F(KeyIndexTest, WindowsWithUnseedableBasesAreLeftOut) {
  // Position 4 is changed; the windows starting at 2, 3 and 4 cover it, at 3 as the joker.
  const std::vector<unseedable_case> cases = {
      {'A', false, {3, 4, 5, 6, 7, 8}}, {'N', false, {3, 4, 8}},
      {'K', false, {3, 4, 8}},          {'W', false, {3, 4, 8}},
      {'b', false, {3, 4, 8}},          {'a', false, {3, 4, 5, 6, 7, 8}},
      {'a', true, {3, 4, 8}},           {'R', false, {3, 4, 5, 6, 7, 8}},
  };
  for (const unseedable_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + (c.mask_lowercase ? " -l" : ""));
    reset_unseedable_codes();
    if (c.mask_lowercase) mask_lowercase_codes();
    set_patterns({"#-#"});
    std::string letters = "ACGTACGT";
    letters[4] = c.letter;
    key_index index;
    build(letters, index);
    expect_well_formed(index, 4);
    std::vector<int64_t> all(index.listcompress.begin(), index.listcompress.end() - 1);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, c.ends);
  }
}

TEST_F(KeyIndexTest, ChunkShorterThanSpanGivesEmptyIndex) {
  for (const std::string& letters : {std::string(), std::string("ACGTACGTACG")}) {
    key_index index;
    EXPECT_EQ(build(letters, index), 0);
    ASSERT_EQ(index.first.size(), (size_t{1} << 18) + 1);
    for (int64_t v : index.first) ASSERT_EQ(v, 0);
    EXPECT_EQ(index.listcompress.size(), 1u);
  }
  key_index index;
  build("ACGTACGTACGT", index);
  EXPECT_EQ(index.first[size_t{1} << 18], 1);
  EXPECT_EQ(positions(index, key_of("ACGTACGTACGT")), std::vector<int64_t>{12});
}

// Windows of pattern "##", one per segment between N separators, give these key counts.
struct trim_case {
  double t;
  std::map<std::string, int> words;  // dinucleotide -> occurrences
  int64_t removed;
  std::vector<std::string> kept;
};

TEST_F(KeyIndexTest, TrimsWholeBinsAboveTheTrimmingBin) {
  const std::vector<trim_case> cases = {
      // Bound 12: bin 0 holds 13 keys, so every key counted more than once goes.
      {1.0, {{"AA", 9}, {"AC", 3}, {"AG", 3}, {"CA", 1}, {"GT", 1}}, 3, {"CA", "GT"}},
      // Bin 0 holds exactly 12 keys, not more than the bound; bin 1 is the trimming bin.
      {1.0, {{"AA", 9}, {"AC", 3}, {"AG", 3}, {"AT", 2}, {"CA", 1}}, 1, {"AC", "AG", "AT", "CA"}},
      {0.0, {{"AA", 9}, {"AC", 3}, {"AG", 3}, {"CA", 1}}, 0, {"AA", "AC", "AG", "CA"}},
      {0.001, {{"AA", 9}, {"AC", 3}, {"AG", 3}, {"CA", 1}}, 0, {"AA", "AC", "AG", "CA"}},
  };
  for (const trim_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t << ", removed " << c.removed);
    reset_parameters();
    gv_trim = c.t;
    set_patterns({"##"});
    std::string letters;
    int64_t kept_total = 0;
    for (const auto& [word, n] : c.words) {
      for (int i = 0; i < n; ++i) letters += word + "N";
    }
    for (const std::string& word : c.kept) kept_total += c.words.at(word);
    key_index index;
    const std::vector<uint8_t> codes = velk_test::codes(letters);
    int64_t removed = 5;
    CreateKeyList(codes.data(), static_cast<int64_t>(codes.size()), 0, removed, index);
    EXPECT_EQ(removed, 5 + c.removed);
    expect_well_formed(index, 4);
    EXPECT_EQ(index.first[16], kept_total);
    for (const auto& [word, n] : c.words) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), word) != c.kept.end();
      EXPECT_EQ(static_cast<int>(positions(index, key_of(word)).size()), kept ? n : 0) << word;
    }
  }
}

TEST_F(KeyIndexTest, DefaultTrimKeepsTheMostFrequentKeys) {
  // A tandem repeat gives 12 keys of the first default pattern about 40 times each.
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += "ACGTTGCAAGCT";
  const struct {
    double t;
    int64_t removed;
  } cases[] = {{0.001, 0}, {0.0, 0}, {1.0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    gv_trim = c.t;
    key_index index;
    EXPECT_EQ(build(letters, index), c.removed);
    const int64_t windows = static_cast<int64_t>(letters.size()) - 12 + 1;
    EXPECT_EQ(index.first[size_t{1} << 18], c.removed == 0 ? windows : 0);
  }
}

struct complexity_case {
  std::string pattern;
  std::string window;
  bool indexed;
};

TEST_F(KeyIndexTest, LowComplexityKeysByWeight) {
  const std::vector<complexity_case> cases = {
      {"####@@@@@@@@", "ACACCAAACCAA", false},  // weight 16, two bases
      {"####@@@@@@@@", "AAAAAAAAAAAA", false},
      {"####@@@@@@@@", "ACGTACGTACGT", true},
      // '@' keeps one bit: the key of ACACCAAACCAG is that of ACACCAAACCAA.
      {"####@@@@@@@@", "ACACCAAACCAG", false},
      {"########", "ACACCAAA", false},
      {"########", "TTTTTTTT", false},
      {"########", "ACGAACGA", true},
      {"####-####", "ACACGACAC", false},  // the joker's G does not count
      {"####-####", "ACACGACAG", true},
      {"######", "AAAAAA", false},  // weight 12: homopolymers only
      {"######", "ACACAC", true},
      {"#######@", "GGGGGGGG", false},
      {"#######@", "GGGGGGGA", false},
      {"#######@", "GTGTGTGT", true},
      {"#####", "AAAAA", true},  // weight 10: nothing left out
      {"#####", "ACACA", true},
  };
  for (const complexity_case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.window);
    set_patterns({c.pattern});
    key_index index;
    build(c.window, index);
    const std::vector<int64_t> expected =
        c.indexed ? std::vector<int64_t>{static_cast<int64_t>(c.window.size())}
                  : std::vector<int64_t>{};
    EXPECT_EQ(positions(index, key_of(c.window)), expected);
  }
}

TEST_F(KeyIndexTest, HeavyTransitionPatternExcludesEveryKey) {
  // With only '@' positions the A/C words alone take every key value.
  set_patterns({std::string(22, '@')});
  std::mt19937 rng(7);
  std::string letters;
  for (int i = 0; i < 2000; ++i) letters += "ACGT"[rng() % 4];
  key_index index;
  EXPECT_EQ(build(letters, index), 0);
  expect_well_formed(index, 22);
  EXPECT_EQ(index.first[size_t{1} << 22], 0);
}

// Random sequences with unseedable letters and two-letter stretches, compared with a naive
// index built from window_key and the brute-force exclusion set.
struct reference_case {
  std::string pattern;
  bool mask_lowercase;
};

TEST_F(KeyIndexTest, MatchesNaiveIndex) {
  const std::vector<reference_case> cases = {
      {"##", false},           {"#@#-##", true},          {"######", false},
      {"###-#@-##@##", false}, {"###-#@-##@##", true},    {"###--#-#--#-###", false},
      {"##@-#@##@##", false},  {"@@@@@@#@@@@@#@", false},
  };
  std::mt19937 rng(12345);
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.pattern + (c.mask_lowercase ? " -l" : ""));
    reset_unseedable_codes();
    if (c.mask_lowercase) mask_lowercase_codes();
    set_patterns({c.pattern});
    std::string letters;
    while (letters.size() < 6000) {
      const bool simple = rng() % 4 == 0;
      const std::string alphabet = simple ? "AC" : "ACGTACGTACGTACGTacgtNRYUK";
      const size_t run = 5 + rng() % 40;
      for (size_t i = 0; i < run; ++i) letters += alphabet[rng() % alphabet.size()];
    }
    const std::vector<uint8_t> codes = velk_test::codes(letters);
    const int64_t span = gv_seeds.span[0];
    const std::set<int64_t> excluded = excluded_keys(0);
    std::map<int64_t, std::vector<int64_t>> expected;
    for (int64_t p = 0; p + span <= static_cast<int64_t>(codes.size()); ++p) {
      int64_t k = 0;
      if (window_key(gv_seeds, 0, codes.data() + p, k) && !excluded.count(k)) {
        expected[k].push_back(p + span);
      }
    }
    gv_trim = 0.0;
    key_index index;
    build(letters + letters, index);  // a reused index must not keep stale entries
    EXPECT_EQ(build(letters, index), 0);
    const int64_t weight = gv_seeds.weight[0];
    expect_well_formed(index, weight);
    int64_t total = 0;
    for (int64_t k = 0; k < (int64_t{1} << weight); ++k) {
      const auto it = expected.find(k);
      const std::vector<int64_t> want = it == expected.end() ? std::vector<int64_t>{} : it->second;
      ASSERT_EQ(positions(index, k), want) << "key " << k;
      total += static_cast<int64_t>(want.size());
    }
    EXPECT_EQ(index.first[int64_t{1} << weight], total);
    EXPECT_GT(total, 0);
  }
}

}  // namespace
}  // namespace velk
