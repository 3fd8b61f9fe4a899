/*
 * Checks how command-line options turn into the global parameters, the score table and the seed
 * patterns. parse() feeds arguments to the option parser and returns what it wrote to stderr, and
 * the tests then read the results through params() and gv_seeds. Since that state is shared and
 * later options build on earlier ones, the order of arguments and the resets between cases matter.
 */
#include "base/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/options.h"
#include "seed/pattern.h"
#include "support/clean_state.h"
#include "support/parameters_override.h"

namespace velk {
namespace {

// Letter codes that index the score table. Lower case lies 16 above upper case, so a + U is the
// code of u.
enum { A = 0, C = 1, G = 2, T = 3, R = 4, Y = 5, N = 6, U = 7, a = 16 };

// Runs the option parser over `args` as the entry point does.
std::string parse(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("velk")};
  // The pointers lead into the strings of args, which is taken by value and not changed in size
  // afterwards, so they hold for the whole loop.
  for (std::string& s : args) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  for (int i = 1; i < static_cast<int>(argv.size()); ++i) {
    // The index goes by address so that an option can step over its own value; the loop then moves
    // on to the next option.
    parse_option(static_cast<int>(argv.size()), argv.data(), &i);
  }
  return testing::internal::GetCapturedStderr();
}

class Parameters : public velk_test::clean_state {};

TEST_F(Parameters, DefaultTableScoresPairsByClass) {
  EXPECT_EQ(params().score_table[A][G], -3);  // transition
  EXPECT_EQ(params().score_table[A][C], -4);  // transversion
  EXPECT_EQ(params().score_table[A][N], -4);  // ambiguous
  EXPECT_EQ(params().score_table[U][T], 5);
  EXPECT_EQ(params().score_table[T][a + U], 5);
  EXPECT_EQ(params().score_table[a][A], 5);
  // R scores by class even against a base it may stand for: -3 with A, as a transition, and -4
  // with C. Only the same code on both sides gives the match score.
  EXPECT_EQ(params().score_table[R][A], -3);
  EXPECT_EQ(params().score_table[R][C], -4);
  EXPECT_EQ(params().score_table[Y][T], -3);
  EXPECT_EQ(params().score_table[R][R], 5);
  EXPECT_EQ(params().max_abs_score, 5);
}

struct costs_case {
  std::vector<std::string> args;
  int64_t match, mismatch, transition, other, gap_open, gap_extend;
  std::string warnings;
};

TEST_F(Parameters, CostsAndPresetsNormaliseAndComplete) {
  const std::string kMatch = "* Warning : \"match costs are converted into positive value\" \n";
  const std::string kMismatch =
      "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative "
      "values\" \n";
  // One value serves as match and, negated, as mismatch. With two, the second fills all three
  // mismatch costs; with three, the last is the transition cost and other follows the mismatch.
  // The later option wins: -M 0 after -C replaces its costs, while -C after -M 0 keeps only the
  // preset's gap costs, -8 and -2.
  const std::vector<costs_case> cases = {
      {{"-C", "5"}, 5, -5, -5, -5, -16, -4, ""},
      {{"-C", "5,4"}, 5, -4, -4, -4, -16, -4, kMismatch},
      {{"-C", "-3,-1"}, 3, -1, -1, -1, -16, -4, kMatch},
      {{"-C", "2,-1", "-M", "0"}, 1, -3, -2, -3, -8, -2, ""},
      {{"-M", "0", "-C", "2,-1"}, 2, -1, -1, -1, -8, -2, ""},
      {{"-C", "6,-2,-1"}, 6, -2, -1, -2, -16, -4, ""},
      {{"-G", "10,2"},
       5,
       -4,
       -3,
       -4,
       -10,
       -2,
       "* Warning : \"gaps costs are converted into negative values\" \n"},
  };
  for (const costs_case& c : cases) {
    // Without this, the gap costs -8 and -2 set by the -M rows would carry over into the row after
    // them, which expects -16 and -4.
    reset_parameters();
    EXPECT_EQ(parse(c.args), c.warnings) << c.args[1];
    EXPECT_EQ(params().gv_match_cost, c.match) << c.args[1];
    EXPECT_EQ(params().gv_mismatch_cost, c.mismatch) << c.args[1];
    EXPECT_EQ(params().gv_transition_cost, c.transition) << c.args[1];
    EXPECT_EQ(params().gv_other_cost, c.other) << c.args[1];
    EXPECT_EQ(params().gv_gap_open, c.gap_open) << c.args[1];
    EXPECT_EQ(params().gv_gap_extend, c.gap_extend) << c.args[1];
    EXPECT_EQ(params().score_table[A][A], c.match);
    EXPECT_EQ(params().score_table[A][G], c.transition);
    EXPECT_FALSE(params().gv_full_matrix);
  }
}

TEST_F(Parameters, SixteenValuesGiveTheFullMatrix) {
  parse({"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"});
  EXPECT_TRUE(params().gv_full_matrix);
  // The values fill the table row by row in the order A, C, G, T: row 1, column 2 takes value 1 *
  // 4 + 2 + 1 = 7.
  EXPECT_EQ(params().score_table[C][G], 7);
  EXPECT_EQ(params().score_table[R][Y], 2);       // R as A, Y as C
  EXPECT_EQ(params().score_table[a + 2][T], 12);  // g as G
  EXPECT_EQ(params().score_table[G][U], 12);      // U as T
  EXPECT_EQ(params().score_table[T][T], 16);
  // Ambiguous entries take minus the running maximum: 5 (the default table's) in row A,
  // 16 once row T has been filled.
  EXPECT_EQ(params().score_table[A][N], -5);
  EXPECT_EQ(params().score_table[N][A], -16);
  EXPECT_EQ(params().max_abs_score, 16);
  EXPECT_EQ(params().gv_match_cost, 1);
  // The fourth value stays positive: a full matrix gets no sign conversion.
  EXPECT_EQ(params().gv_other_cost, 4);
}

TEST_F(Parameters, SortCodeSplitsIntoFamilyAndCriterion) {
  parse({"-s", "76"});
  // The tens digit is the family and the units digit the criterion: 76 gives 7 and 6.
  EXPECT_EQ(params().gv_sort_code, 76);
  EXPECT_EQ(params().gv_sort_family, 7);
  EXPECT_EQ(params().gv_sort_criterion, 6);
}

TEST_F(Parameters, ValuesMayHaveASignAndRealsAnExponent) {
  // The value after -G begins with a minus sign and must still be read as a value, not as another
  // option.
  parse({"-d", "+2", "-G", "-20,-5", "-L", "0.5,2e-1", "-W", "10,20"});
  EXPECT_EQ(params().gv_display_mode, 2);
  EXPECT_EQ(params().gv_gap_open, -20);
  EXPECT_EQ(params().gv_gap_extend, -5);
  EXPECT_DOUBLE_EQ(params().gv_lambda, 0.5);
  EXPECT_DOUBLE_EQ(params().gv_K, 0.2);
  EXPECT_EQ(params().gv_window_min, 10);
  EXPECT_EQ(params().gv_window_max, 20);
}

TEST_F(Parameters, PatternOptionNormalisesAndSorts) {
  // The input spans 6, 2 and 4 columns and comes out ordered 2, 4, 6, with x and _ rewritten as
  // dashes. The weight is no plain count of the other letters: #--@ has two of them but weighs 3.
  parse({"--pattern", "###-##,##,#x_@"});
  ASSERT_EQ(gv_seeds.count, 3);
  EXPECT_EQ(gv_seeds.gp_motif[0], "##");
  EXPECT_EQ(gv_seeds.gp_motif[1], "#--@");
  EXPECT_EQ(gv_seeds.weight[1], 3);
  EXPECT_EQ(gv_seeds.span[1], 4);
  EXPECT_EQ(gv_seeds.gp_motif[2], "###-##");
  EXPECT_EQ(gv_seeds.min_span, 2);
}

// -M changes the six costs, the preset number and the table, and nothing derived from the
// inputs (the first file's chunk sizes once were cleared as a side effect).
TEST_F(Parameters, ScoringPresetChangesOnlyTheCostsAndTheTable) {
  const int64_t sizes[2] = {10, 20};
  // Starting from a full matrix shows that the preset clears the flag and overwrites the table,
  // and leaves 16 as the maximum to be kept.
  parse({"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"});
  mutable_params().gv_first_chunk_sizes = sizes;
  mutable_params().gv_delta = 7;
  mutable_params().gv_lambda = 0.5;
  apply_scoring_preset(0);
  const parameters& p = params();
  EXPECT_EQ(p.gv_first_chunk_sizes, sizes);
  EXPECT_EQ(p.gv_delta, 7);
  EXPECT_DOUBLE_EQ(p.gv_lambda, 0.5);
  EXPECT_EQ(p.gv_matrix_preset, 0);
  EXPECT_EQ(p.gv_match_cost, 1);
  EXPECT_EQ(p.gv_gap_open, -8);
  EXPECT_EQ(p.gv_gap_extend, -2);
  EXPECT_FALSE(p.gv_full_matrix);
  EXPECT_EQ(p.score_table[A][A], 1);
  EXPECT_EQ(p.score_table[A][G], -2);
  EXPECT_EQ(p.max_abs_score, 16);  // a rebuild never lowers it
}

// An override starts from the built-in values and, however deep, gives back what was there.
TEST(ParametersOverride, StartsFromTheDefaultsAndPutsBackWhatWasThere) {
  velk_test::parameters_override outer;
  outer->gv_delta = 5;
  outer->gv_output_path = "outer.txt";
  // Written past the override object, straight into the global parameters, to show that the inner
  // override saves the table as it stands. A table rebuilt from the costs would hold 5 here, not
  // 42.
  mutable_params().score_table[A][A] = 42;
  {
    velk_test::parameters_override inner;
    EXPECT_EQ(params().gv_delta, 0);
    EXPECT_TRUE(params().gv_output_path.empty());
    EXPECT_EQ(params().score_table[A][A], 5);
    EXPECT_GT(params().gv_threads, 0);
    inner->gv_delta = 9;
    // The parser changes the global parameters while the inner override is in force, so its
    // destructor must also undo changes not made through inner.
    parse({"-M", "0", "-o", "inner.txt"});
    EXPECT_EQ(params().score_table[A][A], 1);
  }
  EXPECT_EQ(params().gv_delta, 5);
  EXPECT_EQ(params().gv_output_path, "outer.txt");
  EXPECT_EQ(params().score_table[A][A], 42);
  EXPECT_EQ(params().gv_matrix_preset, 3);
}

}  // namespace
}  // namespace velk
