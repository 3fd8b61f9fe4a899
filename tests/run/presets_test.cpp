// --preset: the option, the order rule (an option given keeps its value wherever it
// stands) and the seeds chosen from the input sizes.
#include "run/presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "run/options.h"
#include "seed/pattern.h"
#include "support/clean_state.h"
#include "support/option_reading.h"

namespace velk {
namespace {

using velk_test::argv_holder;
using velk_test::joined;
using velk_test::read_all;

std::string current_patterns() {
  std::string s;
  for (int64_t i = 0; i < gv_seeds.count; ++i) s += (i ? "," : "") + gv_seeds.gp_motif[i];
  return s;
}

// The patterns set_patterns makes of a -p argument (normalised and ordered by span).
std::string normalised(const std::string& argument) {
  set_patterns(parse_pattern_list(argument).pieces);
  const std::string s = current_patterns();
  install_default_patterns();
  return s;
}

constexpr int64_t kMb = 1000000;

class Presets : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    clear_preset_choice();
    mutable_params().gv_quiet = true;
  }
  void TearDown() override {
    clear_preset_choice();
    clean_state::TearDown();
  }
};

TEST_F(Presets, AnOptionGivenKeepsItsValueWhateverItsPlace) {
  const std::string kDefault = "###-#@-##@##,###--#-#--#-###";
  const std::string fast = normalised(preset_patterns("fast", 2 * kMb, 2 * kMb));
  const std::string near = normalised(preset_patterns("near", 2 * kMb, 2 * kMb));
  const struct {
    std::vector<std::string> args;
    std::string patterns;
    int64_t criterion, mutations, indels, xdrop;
    double trim;
    // No option sets these: the preset's choice alone.
    bool strands_in_turn, lists_hits_ahead, blocked_index;
  } cases[] = {
      {{}, kDefault, 2, 25, 8, 25, 0.001, false, true, false},
      {{"--preset", "fast"}, fast, 2, 25, 8, 60, 10.0, true, false, true},
      {{"--preset", "near"}, near, 2, 15, 8, 25, 0.001, false, false, false},
      {{"-p", "##-##", "--preset", "fast"}, "##-##", 2, 25, 8, 60, 10.0, true, false, true},
      {{"--preset", "fast", "--pattern", "##-##"}, "##-##", 2, 25, 8, 60, 10.0, true, false, true},
      {{"-X", "30", "--preset", "fast", "-t", "0"}, fast, 2, 25, 8, 30, 0.0, true, false, true},
      {{"--preset", "fast", "--Xdrop", "25", "--trim", "0.001"},
       fast,
       2,
       25,
       8,
       25,
       0.001,
       true,
       false,
       true},
      {{"-m", "30", "--preset", "near"}, near, 2, 30, 8, 25, 0.001, false, false, false},
      {{"--preset", "near", "--mutations", "12", "-c", "1"},
       near,
       1,
       12,
       8,
       25,
       0.001,
       false,
       false,
       false},
      {{"--preset", "near", "-i", "3"}, near, 2, 15, 3, 25, 0.001, false, false, false},
      // The last preset counts; what an option gave stays.
      {{"--preset", "near", "-c", "1", "--preset", "fast"},
       fast,
       1,
       25,
       8,
       60,
       10.0,
       true,
       false,
       true},
      {{"--preset", "fast", "--preset", "near"}, near, 2, 15, 8, 25, 0.001, false, false, false},
      // An option equal to the default is still an option given.
      {{"--preset", "near", "-m", "25"}, near, 2, 25, 8, 25, 0.001, false, false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(read_all(c.args).what, option_outcome::action::proceed) << joined(c.args);
    apply_chosen_preset(2 * kMb, 2 * kMb);
    EXPECT_EQ(current_patterns(), c.patterns) << joined(c.args);
    EXPECT_EQ(params().gv_hit_criterion, c.criterion) << joined(c.args);
    EXPECT_EQ(params().gv_mutation_rate, c.mutations) << joined(c.args);
    EXPECT_EQ(params().gv_indel_rate, c.indels) << joined(c.args);
    EXPECT_EQ(params().gv_xdrop, c.xdrop) << joined(c.args);
    EXPECT_EQ(params().gv_trim, c.trim) << joined(c.args);
    EXPECT_EQ(params().gv_strands_in_turn, c.strands_in_turn) << joined(c.args);
    EXPECT_EQ(params().gv_list_hits_ahead, c.lists_hits_ahead) << joined(c.args);
    EXPECT_EQ(params().gv_blocked_index, c.blocked_index) << joined(c.args);
    TearDown();
  }
}

TEST_F(Presets, AnUnknownOrMissingNameIsACommandLineError) {
  option_outcome r = read_all({"--preset", "quick"});
  ASSERT_EQ(r.what, option_outcome::action::error);
  EXPECT_EQ(joined(r.message),
            "\"--preset\" is followed by \"quick\", which is not a preset: fast or near");
  r = read_all({"--preset"});
  ASSERT_EQ(r.what, option_outcome::action::error);
  EXPECT_EQ(joined(r.message), "\"--preset\" found without argument");
  EXPECT_TRUE(chosen_preset().empty());
}

TEST_F(Presets, TheNameIsAValueForQuietRequested) {
  argv_holder h({"--preset", "-q"});
  EXPECT_FALSE(quiet_requested(h.argc(), h.argv.data()));
}

// Random hits per pair of positions (both strands, all patterns) of a -p argument.
double hit_rate_of(const std::string& argument) {
  set_patterns(parse_pattern_list(argument).pieces);
  double rate = 0.0;
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    rate += std::ldexp(1.0, -static_cast<int>(gv_seeds.weight[i]));
  }
  install_default_patterns();
  return rate;
}

TEST_F(Presets, SeedsGetHeavierAsTheInputsGrow) {
  for (const char* name : {"fast", "near"}) {
    double last_rate = 1.0;
    double hits_at_2_mb = 0.0;
    for (const int64_t mb : {1, 2, 5, 10, 20, 50}) {
      const std::string p = preset_patterns(name, mb * kMb, mb * kMb);
      const double rate = hit_rate_of(p);
      EXPECT_LE(rate, last_rate) << name << " " << mb << " Mb: " << p;
      last_rate = rate;
      const double hits = rate * static_cast<double>(mb * kMb) * static_cast<double>(mb * kMb);
      if (mb == 2) hits_at_2_mb = hits;
      // From 2 to 20 Mb the product of the lengths grows 100 times, the random hits at most
      // about half as much.
      if (mb == 20) {
        EXPECT_LT(hits, 0.6 * 100.0 * hits_at_2_mb) << name << ": " << p;
      }
    }
  }
  EXPECT_TRUE(preset_patterns("quick", kMb, kMb).empty());
}

TEST_F(Presets, TheProductOfTheLengthsAlonePicksTheSeeds) {
  // A short first record against a long second file takes the tier of its product: a
  // record too short for the tier's direct key tables gets the sparse index.
  const struct {
    int64_t first, second, same_first, same_second;
  } cases[] = {
      {100000, 100 * kMb, 10 * kMb, kMb},
      {kMb, 400 * kMb, 20 * kMb, 20 * kMb},
      {2 * kMb, 2 * kMb, 4 * kMb, kMb},
  };
  for (const char* name : {"fast", "near"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(preset_patterns(name, c.first, c.second),
                preset_patterns(name, c.same_first, c.same_second))
          << name << " " << c.first << " x " << c.second;
    }
  }
  EXPECT_NE(preset_patterns("fast", kMb, 400 * kMb), preset_patterns("fast", kMb, kMb));
}

TEST_F(Presets, WithoutAPresetNothingChanges) {
  ASSERT_EQ(read_all({"-c", "1"}).what, option_outcome::action::proceed);
  apply_chosen_preset(20 * kMb, 20 * kMb);
  EXPECT_EQ(current_patterns(), "###-#@-##@##,###--#-#--#-###");
  EXPECT_EQ(params().gv_hit_criterion, 1);
  EXPECT_EQ(params().gv_mutation_rate, 25);
  EXPECT_EQ(params().gv_xdrop, 25);
  EXPECT_EQ(params().gv_trim, 0.001);
}

}  // namespace
}  // namespace velk
