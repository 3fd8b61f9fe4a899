/*
 * Compares the rolling key generator with window_key, which computes each window from scratch. A
 * window_keys object is built for a range of patterns, started on a sequence, and then asked once
 * per position for the keys of that range. A position without a key yields -1, also where the
 * window would run past the end.
 */
#include "seed/window_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "seed/pattern.h"
#include "sequence/nucleotide.h"
#include "support/sequences.h"

namespace velk {
namespace {

class WindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_parameters();
    reset_unseedable_codes();
  }
  // The flag, the codes and the patterns are process-wide, and the tests leave them changed, so
  // they are put back for whatever runs next.
  void TearDown() override {
    gv_window_keys_by_tables = false;
    reset_unseedable_codes();
    install_default_patterns();
  }
};

// Every window of random sequences with unseedable letters, against window_key.
TEST_F(WindowKeysTest, GivesTheKeysOfWindowKey) {
  // The third set has spans of 32, the widest the roller accepts; the test below shows 33 refused.
  const std::vector<std::vector<std::string>> sets = {
      {"###-#@-##@##", "###--#-#--#-###"},
      {"#"},
      {"@#-@"},
      {"###############", "@-@-@-@-@-@-@-@-@-@-@-@-@-@-@-@#", "#--#--#--#--#--#--#--#--#--#--#@"},
      {"##@#--@--##-#--###", "#@#--##--#-##@#"},
  };
  std::mt19937 rng(99);
  for (const bool by_tables : {false, true}) {
    gv_window_keys_by_tables = by_tables;
    for (const bool lowercase : {false, true}) {
      for (const std::vector<std::string>& set : sets) {
        SCOPED_TRACE(set[0] + (lowercase ? " -l" : "") + (by_tables ? " by tables" : ""));
        reset_unseedable_codes();
        if (lowercase) mask_lowercase_codes();
        set_patterns(set);
        std::string letters;
        for (int i = 0; i < 3000; ++i) letters += "ACGTACGTACGTacgtNRYU"[rng() % 20];
        const std::vector<uint8_t> seq = velk_test::codes(letters);
        const int64_t n = static_cast<int64_t>(seq.size());
        window_keys roller(gv_seeds, 0, gv_seeds.count);
        ASSERT_TRUE(roller.usable());
        roller.start(seq.data(), n);
        std::vector<int64_t> keys(static_cast<std::size_t>(gv_seeds.count));
        for (int64_t p = 0; p < n; ++p) {
          roller.next(keys.data());
          for (int64_t i = 0; i < gv_seeds.count; ++i) {
            int64_t want = -1;
            // The length test must come first: it keeps window_key from reading beyond the
            // sequence for the last positions.
            if (p + gv_seeds.span[i] > n || !window_key(gv_seeds, i, seq.data() + p, want))
              want = -1;
            ASSERT_EQ(keys[i], want) << "pattern " << i << " at " << p;
          }
        }
      }
    }
  }
}

TEST_F(WindowKeysTest, OnePatternOfASetAndSpansAbove32) {
  set_patterns({"##", "#@#"});
  const std::vector<uint8_t> seq = velk_test::codes("ACGTTGCA");
  // Starts at pattern 1 and takes one pattern, so next writes a single key, at index 0 of its
  // output. The first window ACG under "#@#" gives 6, which differs from the initial 0 of both
  // variables.
  window_keys second(gv_seeds, 1, 1);
  second.start(seq.data(), static_cast<int64_t>(seq.size()));
  int64_t key = 0;
  second.next(&key);
  int64_t want = 0;
  ASSERT_TRUE(window_key(gv_seeds, 1, seq.data(), want));
  EXPECT_EQ(key, want);
  set_patterns({"#" + std::string(31, '-') + "#"});
  EXPECT_FALSE(window_keys(gv_seeds, 0, 1).usable());
}

}  // namespace
}  // namespace velk
