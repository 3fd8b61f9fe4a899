/*
 * Checks how seed patterns are turned into the shared gv_seeds and how a window of base codes
 * becomes an integer key. set_patterns replaces the current set, and window_key then reads one
 * pattern of it by index, so patterns must be set before a key is asked for. Which letters may
 * take part in a key is separate shared state, reset or masked before the window is read.
 */
#include "seed/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/parameters.h"
#include "sequence/nucleotide.h"
#include "support/clean_state.h"
#include "support/sequences.h"

namespace velk {
namespace {

using velk_test::codes;

class PatternTest : public velk_test::clean_state {};

TEST_F(PatternTest, DefaultSet) {
  EXPECT_EQ(gv_seeds.count, 2);
  EXPECT_EQ(gv_seeds.gp_motif[0], "###-#@-##@##");
  EXPECT_EQ(gv_seeds.weight[0], 18);
  EXPECT_EQ(gv_seeds.span[0], 12);
  EXPECT_EQ(gv_seeds.gp_motif[1], "###--#-#--#-###");
  EXPECT_EQ(gv_seeds.weight[1], 18);
  EXPECT_EQ(gv_seeds.span[1], 15);
  EXPECT_EQ(gv_seeds.min_span, 12);
}

struct key_case {
  std::string pattern;
  std::string window;
  bool mask_lowercase;
  bool has_key;
  int64_t key;
};

// A '#' adds two bits (A 0, C 1, G 2, T 3) and a '@' adds only the low one, with the first
// position highest. Under "#@#", ACG gives 00, 1, 10, which is 6, and GTA gives 10, 1, 00, which
// is 20.
TEST_F(PatternTest, WindowKeys) {
  const std::vector<key_case> cases = {
      {"#@#", "ACG", false, true, 6},
      {"#@#", "GTA", false, true, 20},
      {"#@#", "ANA", false, false, 0},
      {"##-##", "AAcAA", false, true, 0},
      // The lowercase base lies in a joker position and still prevents the key.
      {"##-##", "AAcAA", true, false, 0},
      {"#@#", "acg", false, true, 6},
      {"#@#", "aCG", true, false, 0},
      // R as A, Y as C, U as T.
      {"###", "RYU", false, true, 7},
      {"#-#", "AKA", false, false, 0},
      {"#-#", "ANA", false, false, 0},
      {"@@@@", "ACGT", false, true, 5},
      {"#", "T", false, true, 3},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.window + (c.mask_lowercase ? " -l" : ""));
    // Masking outlives a case: without this reset, "acg" would still be masked by the case before
    // it and give no key.
    reset_unseedable_codes();
    if (c.mask_lowercase) mask_lowercase_codes();
    set_patterns({c.pattern});
    const std::vector<uint8_t> codes = velk_test::codes(c.window);
    int64_t key = -1;
    ASSERT_EQ(window_key(gv_seeds, 0, codes.data(), key), c.has_key);
    if (c.has_key) {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST_F(PatternTest, JokersAreStoredAsDash) {
  set_patterns({"#x_@"});
  EXPECT_EQ(gv_seeds.count, 1);
  EXPECT_EQ(gv_seeds.gp_motif[0], "#--@");
  EXPECT_EQ(gv_seeds.weight[0], 3);
  EXPECT_EQ(gv_seeds.span[0], 4);
  EXPECT_EQ(gv_seeds.min_span, 4);
}

TEST_F(PatternTest, OrderedBySpan) {
  set_patterns({"###-##", "##", "#-#-#"});
  ASSERT_EQ(gv_seeds.count, 3);
  EXPECT_EQ(gv_seeds.gp_motif[0], "##");
  EXPECT_EQ(gv_seeds.gp_motif[1], "#-#-#");
  EXPECT_EQ(gv_seeds.gp_motif[2], "###-##");
  EXPECT_EQ(gv_seeds.weight[0], 4);
  EXPECT_EQ(gv_seeds.weight[1], 6);
  EXPECT_EQ(gv_seeds.weight[2], 10);
  EXPECT_EQ(gv_seeds.span[2], 6);
  EXPECT_EQ(gv_seeds.min_span, 2);
}

// Swapping only on a strictly greater span decides the order of ties. "#####" first swaps with
// "###", then from second place with "####", which carries it behind "@@@@@"; a stable sort would
// keep it ahead.
TEST_F(PatternTest, ExchangeSortOrderOfEqualSpans) {
  set_patterns({"#####", "###", "@@@@@", "####"});
  ASSERT_EQ(gv_seeds.count, 4);
  const std::vector<std::string> order = {"###", "####", "@@@@@", "#####"};
  const std::vector<int64_t> weights = {6, 8, 5, 10};
  const std::vector<int64_t> spans = {3, 4, 5, 5};
  for (int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(gv_seeds.gp_motif[i], order[i]) << i;
    EXPECT_EQ(gv_seeds.weight[i], weights[i]) << i;
    EXPECT_EQ(gv_seeds.span[i], spans[i]) << i;
  }
  EXPECT_EQ(gv_seeds.min_span, 3);
}

}  // namespace
}  // namespace velk
