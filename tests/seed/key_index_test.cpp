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

// A pattern of fewer than 12 bits asked for the blocked form gets the dense one.
constexpr index_form kForms[] = {index_form::dense, index_form::sparse, index_form::blocked};

const char* form_name(index_form form) {
  switch (form) {
    case index_form::dense:
      return "dense";
    case index_form::sparse:
      return "sparse";
    case index_form::blocked:
      return "blocked";
    case index_form::automatic:
      break;
  }
  return "automatic";
}

// The stored end positions of key k.
std::vector<int64_t> positions(const key_index& index, int64_t k) {
  const auto [begin, end] = index.lookup(k);
  return {begin, end};
}

int64_t build(const std::string& letters, key_index& index, index_form form = index_form::dense,
              int64_t pattern = 0) {
  const std::vector<uint8_t> codes = velk_test::codes(letters);
  int64_t removed = 0;
  CreateKeyList(codes.data(), static_cast<int64_t>(codes.size()), pattern, removed, index, form);
  return removed;
}

int64_t key_of(const std::string& window, int64_t pattern = 0) {
  const std::vector<uint8_t> codes = velk_test::codes(window);
  int64_t k = -1;
  EXPECT_TRUE(window_key(gv_seeds, pattern, codes.data(), k)) << window;
  return k;
}

// Every range is well formed and the ranges hold the stored total: in the dense form the
// offsets grow and first[N] is the total; in the sparse form the bucket offsets grow, the
// keys grow within a bucket and lie in their bucket, and every key's range is found again.
void expect_well_formed(const key_index& index, int64_t weight) {
  const int64_t keys = int64_t{1} << weight;
  EXPECT_EQ(static_cast<int64_t>(index.listcompress.size()), index.total + 1);
  if (!index.blocks.empty()) {
    // Blocks grow, each key's range lies in its block's, and the ranges cover the total.
    ASSERT_TRUE(index.first.empty());
    ASSERT_EQ(static_cast<int64_t>(index.within.size()), keys);
    ASSERT_EQ(static_cast<int64_t>(index.blocks.size()), keys / key_index::kBlockKeys + 1);
    EXPECT_EQ(index.blocks[0], 0u);
    EXPECT_EQ(static_cast<int64_t>(index.blocks.back()), index.total);
    int64_t covered = 0;
    for (int64_t k = 0; k < keys; ++k) {
      const auto [b, e] = index.lookup(k);
      const int64_t block = index.mixed(k) >> key_index::kBlockShift;
      ASSERT_LE(b, e) << k;
      ASSERT_GE(b, index.listcompress.data() + index.blocks[block]) << k;
      ASSERT_LE(e, index.listcompress.data() + index.blocks[block + 1]) << k;
      covered += e - b;
    }
    EXPECT_EQ(covered, index.total);
    return;
  }
  if (index.dense()) {
    ASSERT_EQ(static_cast<int64_t>(index.first.size()), keys + 1);
    EXPECT_EQ(index.first[0], 0u);
    for (int64_t k = 0; k < keys; ++k) ASSERT_LE(index.first[k], index.first[k + 1]) << k;
    EXPECT_EQ(static_cast<int64_t>(index.first[keys]), index.total);
    EXPECT_TRUE(index.buckets.empty());
    return;
  }
  ASSERT_TRUE(index.first.empty());
  const std::size_t buckets = index.buckets.size() - 1;
  ASSERT_EQ(buckets & (buckets - 1), 0u);
  ASSERT_EQ(static_cast<int64_t>(index.keys.size()), index.total);
  EXPECT_EQ(index.buckets[0], 0u);
  EXPECT_EQ(static_cast<int64_t>(index.buckets[buckets]), index.total);
  for (std::size_t b = 0; b < buckets; ++b) {
    ASSERT_LE(index.buckets[b], index.buckets[b + 1]);
    for (uint32_t i = index.buckets[b]; i < index.buckets[b + 1]; ++i) {
      ASSERT_LT(index.keys[i], static_cast<uint64_t>(keys));
      ASSERT_EQ(index.bucket_of(index.keys[i]), b);
      if (i > index.buckets[b]) {
        ASSERT_LE(index.keys[i - 1], index.keys[i]);
      }
    }
  }
  int64_t covered = 0;
  index.for_each_key([&](int64_t key, uint32_t begin, uint32_t end) {
    const auto [b, e] = index.lookup(key);
    EXPECT_EQ(b, index.listcompress.data() + begin);
    EXPECT_EQ(e, index.listcompress.data() + end);
    covered += end - begin;
  });
  EXPECT_EQ(covered, index.total);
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
  // A pair's words are left out while they are at most 2^-8 of the keys: those of a
  // transversion pair are 2^-(number of '#') of them.
  const bool transversions = std::count(motif.begin(), motif.end(), '#') >= 8;
  for (uint8_t b1 = 0; b1 < 4; ++b1) {
    for (int b2i = -1; b2i <= last_b2; ++b2i) {
      const uint8_t b2 = b2i < 0 ? b1 : static_cast<uint8_t>(b2i);
      if (!transversions && (b1 & 1) != (b2 & 1)) continue;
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
  for (index_form form : kForms) {
    SCOPED_TRACE(form_name(form));
    key_index index;
    EXPECT_EQ(build("ACACAC", index, form), 0);
    expect_well_formed(index, 4);
    EXPECT_EQ(positions(index, key_of("AC")), (std::vector<int64_t>{2, 4, 6}));
    EXPECT_EQ(positions(index, key_of("CA")), (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(positions(index, key_of("GT")), std::vector<int64_t>{});
    EXPECT_EQ(index.total, 5);
  }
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
    for (index_form form : kForms) {
      SCOPED_TRACE(form_name(form));
      key_index index;
      build(letters, index, form);
      expect_well_formed(index, 4);
      std::vector<int64_t> all(index.listcompress.begin(), index.listcompress.end() - 1);
      std::sort(all.begin(), all.end());
      EXPECT_EQ(all, c.ends);
    }
  }
}

TEST_F(KeyIndexTest, ChunkShorterThanSpanGivesEmptyIndex) {
  for (const std::string& letters : {std::string(), std::string("ACGTACGTACG")}) {
    key_index index;
    EXPECT_EQ(build(letters, index), 0);
    ASSERT_EQ(index.first.size(), (size_t{1} << 18) + 1);
    for (uint32_t v : index.first) ASSERT_EQ(v, 0u);
    EXPECT_EQ(index.listcompress.size(), 1u);
    key_index sparse;
    EXPECT_EQ(build(letters, sparse, index_form::sparse), 0);
    EXPECT_EQ(sparse.total, 0);
    EXPECT_EQ(positions(sparse, 5), std::vector<int64_t>{});
  }
  for (index_form form : kForms) {
    key_index index;
    build("ACGTACGTACGT", index, form);
    EXPECT_EQ(index.total, 1);
    EXPECT_EQ(positions(index, key_of("ACGTACGTACGT")), std::vector<int64_t>{12});
  }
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
    mutable_params().gv_trim = c.t;
    set_patterns({"##"});
    std::string letters;
    int64_t kept_total = 0;
    for (const auto& [word, n] : c.words) {
      for (int i = 0; i < n; ++i) letters += word + "N";
    }
    for (const std::string& word : c.kept) kept_total += c.words.at(word);
    for (index_form form : kForms) {
      SCOPED_TRACE(form_name(form));
      key_index index;
      const std::vector<uint8_t> codes = velk_test::codes(letters);
      int64_t removed = 5;
      CreateKeyList(codes.data(), static_cast<int64_t>(codes.size()), 0, removed, index, form);
      EXPECT_EQ(removed, 5 + c.removed);
      expect_well_formed(index, 4);
      EXPECT_EQ(index.total, kept_total);
      for (const auto& [word, n] : c.words) {
        const bool kept = std::find(c.kept.begin(), c.kept.end(), word) != c.kept.end();
        EXPECT_EQ(static_cast<int>(positions(index, key_of(word)).size()), kept ? n : 0) << word;
      }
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
    mutable_params().gv_trim = c.t;
    for (index_form form : kForms) {
      key_index index;
      EXPECT_EQ(build(letters, index, form), c.removed) << form_name(form);
      const int64_t windows = static_cast<int64_t>(letters.size()) - 12 + 1;
      EXPECT_EQ(index.total, c.removed == 0 ? windows : 0) << form_name(form);
    }
  }
}

struct complexity_case {
  std::string pattern;
  std::string window;
  bool indexed;
};

TEST_F(KeyIndexTest, LowComplexityKeysByWeight) {
  const std::vector<complexity_case> cases = {
      // Weight 16, two bases. A transversion pair's words are left out from eight '#': with
      // fewer the key cannot tell them from others ('@' keeps one bit: ACACCAAACCAA has the
      // key of ACACCGAGCTGA), and the words of A/C make too large a part of the keys.
      {"########@@", "ACACCAAACC", false},
      {"########@@", "ACACCAAAGT", false},
      {"########@@", "ACGCCAAACC", true},
      {"#######@@", "ACACCAAAC", true},
      {"####@@@@@@@@", "ACACCAAACCAA", true},
      {"####@@@@@@@@", "ACACCGAGCTGA", true},
      {"####@@@@@@@@", "AAAAAAAAAAAA", false},
      {"####@@@@@@@@", "ACGTACGTACGT", true},
      // A transition pair gives one bit at every '@': its words are still left out.
      {"####@@@@@@@@", "AGAGGAAAGGAA", false},
      {"####@@@@@@@@", "AGAGGAAAGGAC", true},
      {"#######@@", "CTCTTCCCT", false},
      {"@@@@@@@@@@@@@@@@", "ACGTTGCAAGCTTCGA", true},
      {"@@@@@@@@@@@@@@@@", "ACACCAAACCAACACA", true},
      {"@@@@@@@@@@@@@@@@", "AGAGGAAAGGAAGAGA", false},
      {"#@@@@@@@@@@@@@@@", "ACGTTGCAAGCTTCGA", true},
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
    const std::vector<int64_t> expected =
        c.indexed ? std::vector<int64_t>{static_cast<int64_t>(c.window.size())}
                  : std::vector<int64_t>{};
    for (index_form form : kForms) {
      key_index index;
      build(c.window, index, form);
      EXPECT_EQ(positions(index, key_of(c.window)), expected) << form_name(form);
    }
  }
}

TEST_F(KeyIndexTest, HeavyTransitionPatternsKeepAllButTheOneClassWords) {
  // The A/C words alone take every key value of a pattern of '@' (and at most one '#'): only
  // the words of one class (purines, or pyrimidines) are left out.
  std::mt19937 rng(7);
  std::string letters;
  for (int i = 0; i < 2000; ++i) letters += "ACGT"[rng() % 4];
  const std::string purines = "AGGAGAAGGGAGAGAAGAGGAGAG";
  for (const std::string& pattern : {std::string(22, '@'), "#" + std::string(15, '@')}) {
    SCOPED_TRACE(pattern);
    set_patterns({pattern});
    const std::string all = letters + purines;
    const auto span = static_cast<size_t>(gv_seeds.span[0]);
    int64_t varied = 0;
    for (size_t p = 0; p + span <= all.size(); ++p) {
      const std::string w = all.substr(p, span);
      varied +=
          w.find_first_of("CT") != std::string::npos && w.find_first_of("AG") != std::string::npos;
    }
    ASSERT_GT(varied, 1900);
    for (index_form form : kForms) {
      SCOPED_TRACE(form_name(form));
      key_index index;
      EXPECT_EQ(build(all, index, form), 0);
      expect_well_formed(index, gv_seeds.weight[0]);
      EXPECT_EQ(index.total, varied);
    }
  }
}

// Random sequences with unseedable letters and two-letter stretches, compared with a naive
// index built from window_key and the brute-force exclusion set.
struct reference_case {
  std::string pattern;
  bool mask_lowercase;
};

TEST_F(KeyIndexTest, MatchesNaiveIndex) {
  const std::vector<reference_case> cases = {
      {"##", false},
      {"#@#-##", true},
      {"######", false},
      {"###-#@-##@##", false},
      {"###-#@-##@##", true},
      {"###--#-#--#-###", false},
      {"##@-#@##@##", false},
      {"@@@@@@#@@@@@#@", false},
      {"########@@", false},
      {"#######@@", false},
      {"@@@@@@@@@@@@@@@@", false},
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
    mutable_params().gv_trim = 0.0;
    for (index_form form : kForms) {
      SCOPED_TRACE(form_name(form));
      key_index index;
      // A reused index must not keep stale entries, also when its form changes.
      build(letters + letters, index, form == index_form::dense ? index_form::sparse : form);
      EXPECT_EQ(build(letters, index, form), 0);
      const int64_t weight = gv_seeds.weight[0];
      expect_well_formed(index, weight);
      int64_t total = 0;
      for (int64_t k = 0; k < (int64_t{1} << weight); ++k) {
        const auto it = expected.find(k);
        const std::vector<int64_t> want =
            it == expected.end() ? std::vector<int64_t>{} : it->second;
        ASSERT_EQ(positions(index, k), want) << "key " << k;
        total += static_cast<int64_t>(want.size());
      }
      EXPECT_EQ(index.total, total);
      EXPECT_GT(total, 0);
    }
  }
}

// A tandem repeat gives a few keys hundreds of positions: the keys after them in their
// blocks start 255 or more positions in and take the list beside the bytes. The blocked form
// holds the dense form's ranges, key for key, with and without trimming, in both widths.
TEST_F(KeyIndexTest, BlockedFormHoldsTheDenseRangesPastARepeat) {
  set_patterns({"##-#-##@-#"});
  const int64_t weight = gv_seeds.weight[0];
  std::mt19937 rng(7);
  std::string letters;
  for (int i = 0; i < 3000; ++i) letters += "ACGT"[rng() % 4];
  for (int i = 0; i < 400; ++i) letters += "ACGTTGCAAG";
  for (int i = 0; i < 3000; ++i) letters += "ACGT"[rng() % 4];
  const std::vector<uint8_t> codes = velk_test::codes(letters);
  const auto length = static_cast<int64_t>(codes.size());
  for (const double t : {0.0, 1.0}) {
    SCOPED_TRACE(t);
    mutable_params().gv_trim = t;
    int64_t dense_removed = 0, blocked_removed = 0, wide_removed = 0;
    key_index dense, blocked;
    wide_key_index wide;
    CreateKeyList(codes.data(), length, 0, dense_removed, dense, index_form::dense);
    CreateKeyList(codes.data(), length, 0, blocked_removed, blocked, index_form::blocked);
    CreateKeyList(codes.data(), length, 0, wide_removed, wide, index_form::blocked);
    ASSERT_FALSE(blocked.blocks.empty());
    // Trimming takes the repeat's keys out, and the need for the list with them.
    EXPECT_EQ(blocked.overflow_keys.empty(), t > 0.0);
    EXPECT_EQ(blocked_removed, dense_removed);
    EXPECT_EQ(wide_removed, dense_removed);
    EXPECT_EQ(blocked.total, dense.total);
    expect_well_formed(blocked, weight);
    for (int64_t k = 0; k < (int64_t{1} << weight); ++k) {
      ASSERT_EQ(positions(blocked, k), positions(dense, k)) << k;
      const auto [wb, we] = wide.lookup(k);
      ASSERT_EQ(std::vector<int64_t>(wb, we), positions(dense, k)) << k;
    }
  }
}

// Windows far apart in one part of the blocked build (stretches without a key): the gaps
// between them are bridged (from 2^20 - 1 positions in the words, from 4095 in the packed
// bytes), and both hold the dense form's ranges; so does the packed form past a repeat.
TEST_F(KeyIndexTest, BlockedAndPackedFormsBridgeLongGapsWithoutKeys) {
  set_patterns({"##-#-##@-#"});
  const int64_t weight = gv_seeds.weight[0];
  std::mt19937 rng(11);
  std::string letters;
  for (const int64_t gap : {int64_t{2} << 20, (int64_t{1} << 20) - 1 - 40, int64_t{1} << 20,
                            int64_t{4095}, int64_t{4094 - 40}, int64_t{9000}}) {
    for (int i = 0; i < 2000; ++i) letters += "ACGT"[rng() % 4];
    letters.append(static_cast<std::size_t>(gap), 'N');
  }
  for (int i = 0; i < 400; ++i) letters += "ACGTTGCAAG";
  for (int i = 0; i < 2000; ++i) letters += "ACGT"[rng() % 4];
  const std::vector<uint8_t> codes = velk_test::codes(letters);
  key_index dense, blocked;
  EXPECT_EQ(build(letters, blocked, index_form::blocked), build(letters, dense));
  int64_t packed_removed = 0;
  packed_key_index packed;
  CreateKeyList(codes.data(), static_cast<int64_t>(codes.size()), 0, packed_removed, packed);
  EXPECT_EQ(packed_removed, 0);
  ASSERT_FALSE(blocked.blocks.empty());
  EXPECT_FALSE(packed.table.overflow_keys.empty());
  EXPECT_EQ(blocked.total, dense.total);
  EXPECT_EQ(packed.total, dense.total);
  EXPECT_TRUE(packed.table.listcompress.empty());
  EXPECT_EQ(packed.positions.size(), static_cast<std::size_t>(3 * packed.total + 1));
  expect_well_formed(blocked, weight);
  for (int64_t k = 0; k < (int64_t{1} << weight); ++k) {
    ASSERT_EQ(positions(blocked, k), positions(dense, k)) << k;
    const auto [pb, pe] = packed.lookup(k);
    ASSERT_EQ(std::vector<int64_t>(pb, pe), positions(dense, k)) << k;
  }
}

// A chunk shorter than an eighth of the key count gets the sparse form; the 64-bit index
// holds the same ranges as the 32-bit one.
TEST_F(KeyIndexTest, AutomaticFormAndWidePositions) {
  set_patterns({"######"});  // 4096 keys
  std::mt19937 rng(3);
  std::string letters;
  for (int i = 0; i < 600; ++i) letters += "ACGT"[rng() % 4];
  const std::vector<uint8_t> codes = velk_test::codes(letters);
  for (const int64_t length : {int64_t{511}, int64_t{512}, int64_t{600}}) {
    SCOPED_TRACE(length);
    int64_t removed = 0;
    key_index index;
    CreateKeyList(codes.data(), length, 0, removed, index);
    EXPECT_EQ(index.dense(), length >= 512);
    wide_key_index wide;
    CreateKeyList(codes.data(), length, 0, removed, wide, index_form::dense);
    EXPECT_EQ(wide.total, index.total);
    for (int64_t k = 0; k < 4096; ++k) {
      const auto [b, e] = index.lookup(k);
      const auto [wb, we] = wide.lookup(k);
      ASSERT_EQ(std::vector<int64_t>(b, e), std::vector<int64_t>(wb, we)) << k;
    }
  }
}

// The direct table is taken while it holds at most 2^24 offsets or 4 per base, whichever is
// more, for a chunk of at least an eighth of the key count; beyond, the sparse form.
TEST_F(KeyIndexTest, DirectTableWithinItsBoundOnly) {
  const struct {
    int64_t weight, length;
    bool dense;
  } cases[] = {
      {18, 32768, true},    {18, 32767, false},   {24, 2097152, true},
      {24, 2097151, false}, {26, 16777216, true}, {26, 16777215, false},
      {28, 5000000, false}, {28, 67108864, true}, {30, 268435455, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(direct_table_fits(c.weight, c.length), c.dense) << c.weight << " " << c.length;
  }
}

}  // namespace
}  // namespace velk
