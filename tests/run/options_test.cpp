// The option parser's own entry: errors, -h and -v come back as values.
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/parameters.h"
#include "seed/pattern.h"
#include "support/option_reading.h"
#include "support/parameters_override.h"

namespace velk {
namespace {

using velk_test::argv_holder;
using velk_test::joined;
using velk_test::read_all;

// gtest builds a new fixture for each test, so parameters_ exists before SetUp writes through it
// and goes only after TearDown.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    install_default_patterns();
    parameters_->gv_quiet = true;  // the -C and -G warnings are not what these tests look at
  }

  velk_test::parameters_override parameters_;
};

TEST_F(Options, EveryNumberMustBeTheWholeValue) {
  // Starts with the quote that closes the option's name, which each row opens in front of it.
  const std::string kInteger =
      "\" is not followed by an integer or by an integer outside the range";
  // Many of these values begin with a number that a reader stopping at the first odd character
  // would take: 2x as 2, 1e2 as the integer 1, 5,-4x as 5 and -4. Others lack a number, like the
  // empty value and the end of "5,", or have a blank beside one. The pair 5,1 is well formed and
  // fails on its order alone, hence its own message.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-d", "2x"}, "\"-d" + kInteger},
      {{"-O", "1,000"}, "\"-O" + kInteger},
      {{"-d", "1e2"}, "\"-d" + kInteger},
      {{"-s", "7 "}, "\"-s" + kInteger},
      {{"-X", ""}, "\"-X" + kInteger},
      {{"-E", "12x"}, "\"-E\" is not followed by a double"},
      {{"-E", "0x10"}, "\"-E\" is not followed by a double"},
      {{"-w", "2.5.1"}, "\"-w\" is not followed by a double"},
      {{"-C", "5 -4"}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "5,-4x"}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "5,"}, "\"-C\" is not followed by a list of integers"},
      {{"-G", "-20,-5junk"}, "\"-G\" is not followed by an <int>,<int>"},
      {{"-G", "-20 ,-5"}, "\"-G\" is not followed by an <int>,<int>"},
      {{"-W", "1e1,20"}, "\"-W\" is not followed by an <int>,<int>"},
      {{"-L", "0.5,2e-1x"}, "\"-L\" is not followed by an <real>,<real>"},
      {{"-W", "5,1"}, "\"-W\" is followed by a minimum above its maximum"},
  };
  for (const auto& c : cases) {
    const option_outcome r = read_all(c.args);
    EXPECT_EQ(r.what, option_outcome::action::error) << c.args[1];
    EXPECT_EQ(joined(r.message), c.message) << c.args[1];
  }
}

// Forms at the edge of what is accepted: a plus sign, an exponent for a real, and 5,5, since a
// minimum equal to its maximum is not above it.
TEST_F(Options, WholeValuesAreTaken) {
  const option_outcome r =
      read_all({"-d", "+2", "-E", "1e-3", "-W", "5,5", "-C", "5,-4", "-O", "1000"});
  EXPECT_EQ(r.what, option_outcome::action::proceed);
  EXPECT_EQ(params().gv_display_mode, 2);
  EXPECT_DOUBLE_EQ(params().gv_evalue, 1e-3);
  EXPECT_EQ(params().gv_window_min, 5);
  EXPECT_EQ(params().gv_window_max, 5);
  EXPECT_EQ(params().gv_mismatch_cost, -4);
  EXPECT_EQ(params().gv_output_limit, 1000);
}

TEST_F(Options, HelpVersionAndErrorsComeBackAsValues) {
  // Had the reading gone on past -h, abc would have given an integer error instead of help.
  EXPECT_EQ(read_all({"-d", "2", "-h", "-d", "abc"}).what, option_outcome::action::help);
  EXPECT_EQ(params().gv_display_mode, 2);  // read before -h; nothing after it
  EXPECT_EQ(read_all({"--version"}).what, option_outcome::action::version);
  const option_outcome r = read_all({"-p", "--,--"});
  EXPECT_EQ(r.what, option_outcome::action::error);
  EXPECT_EQ(joined(r.message), " pattern \"--,--\"  doesn't have any \"#\" or \"@\" symbol");
}

TEST_F(Options, OutputIsOnlyNamedWhileTheOptionsAreRead) {
  // A repeated -o replaces the path, and neither directory has to exist because nothing is opened
  // yet.
  EXPECT_EQ(read_all({"-o", "/nonexistent/a", "-o", "/nonexistent/b"}).what,
            option_outcome::action::proceed);
  EXPECT_EQ(params().gv_output_path, "/nonexistent/b");
  EXPECT_EQ(params().gv_output, nullptr);
}

// After -o or -p, -q is their value, and after -h it no longer counts; -l takes no value, so the
// -q behind it does. A lone -d lacks its value and must simply give false.
TEST(QuietRequested, FindsTheOptionButNotAValueThatLooksLikeIt) {
  const struct {
    std::vector<std::string> args;
    bool quiet;
  } cases[] = {
      {{"a.fa", "-q"}, true}, {{"--quiet", "a.fa"}, true}, {{"-o", "-q", "a.fa"}, false},
      {{"-p", "-q"}, false},  {{"-l", "-q"}, true},        {{"-h", "-q"}, false},
      {{"-d"}, false},
  };
  for (const auto& c : cases) {
    argv_holder h(c.args);
    EXPECT_EQ(quiet_requested(h.argc(), h.argv.data()), c.quiet) << c.args[0] << c.args.size();
  }
}

}  // namespace
}  // namespace velk
