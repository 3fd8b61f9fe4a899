#include "seed/scanned_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "seed/pattern.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

class ScannedIndexTest : public velk_test::clean_state {};

sequence_set make_set(const std::vector<std::string>& records) {
  sequence_set set;
  set.nbchunks = static_cast<int64_t>(records.size());
  for (const std::string& r : records) {
    set.chunkstart.push_back(static_cast<int64_t>(set.data.size()));
    set.chunksize.push_back(static_cast<int64_t>(r.size()));
    set.chunkname.push_back("r");
    const std::vector<uint8_t> codes = velk_test::codes(r);
    set.data.insert(set.data.end(), codes.begin(), codes.end());
    set.size += static_cast<int64_t>(r.size());
  }
  return set;
}

// Every window with a key lies within its record, and the index lists exactly those windows,
// each key's in increasing order: compared with window_key applied window by window. Short
// records read their windows one by one, long ones with rolling keys; a span above 32 has no
// rolling keys at all.
TEST_F(ScannedIndexTest, ListsEveryWindowOfEveryRecord) {
  std::mt19937 rng(3);
  auto random = [&rng](std::size_t n) {
    std::string t(n, 'A');
    for (char& c : t) c = "ACGTN"[rng() % 41 == 0 ? 4 : rng() % 4];
    return t;
  };
  const std::vector<std::string> records = {
      random(3000), random(4), random(200), "", random(700), std::string(50, 'N'), random(31)};
  const sequence_set set = make_set(records);
  const std::vector<std::vector<std::string>> pattern_sets = {
      {"###-#@-##@##", "###--#-#--#-###"}, {"#@#-##"}, {"##-" + std::string(32, '-') + "##"}};
  for (const std::vector<std::string>& patterns : pattern_sets) {
    SCOPED_TRACE(patterns[0]);
    set_patterns(patterns);
    ASSERT_TRUE(scanned_index_fits(set));
    scanned_index index;
    build_scanned_index(set, index);
    ASSERT_TRUE(index.built());
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      std::map<int64_t, std::vector<uint32_t>> expected;
      for (int64_t c = 0; c < set.nbchunks; ++c) {
        for (int64_t p = 0; p + gv_seeds.span[i] <= set.chunksize[c]; ++p) {
          int64_t key = -1;
          const int64_t start = set.chunkstart[c] + p;
          if (window_key(gv_seeds, i, set.data.data() + start, key)) {
            expected[key].push_back(static_cast<uint32_t>(start));
          }
        }
      }
      int64_t listed = 0;
      for (int64_t key = 0; key < (int64_t{1} << gv_seeds.weight[i]); ++key) {
        const auto [begin, end] = index.lookup(i, key);
        const std::vector<uint32_t> got(begin, end);
        const auto e = expected.find(key);
        ASSERT_EQ(got, e == expected.end() ? std::vector<uint32_t>{} : e->second) << key;
        EXPECT_EQ(index.count(i, key), static_cast<int64_t>(got.size()));
        listed += static_cast<int64_t>(got.size());
      }
      EXPECT_GT(listed, 1000);
    }
  }
}

// A pattern too heavy for a key table of its own, or a file too long for 32-bit offsets, is
// left to the window-by-window scan.
TEST_F(ScannedIndexTest, FitsOnlyLightPatterns) {
  const sequence_set set = make_set({"ACGTACGTACGTACGTACGTACGTACGTACGT"});
  set_patterns({"############"});
  EXPECT_TRUE(scanned_index_fits(set));
  set_patterns({"#############"});
  EXPECT_FALSE(scanned_index_fits(set));
}

}  // namespace
}  // namespace velk
