// End-to-end tests of the run report and the statistics that reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::mask_times;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::run_result;

const std::string kData = VELK_TEST_DATA;
const std::string kExpected = VELK_TEST_DATA "/../cli/expected/";

// Runs velk inside the data folder, so that the report quotes the plain file names.
run_result velk(const std::vector<std::string>& args) {
  return run_program(VELK_BINARY, args, kData);
}

struct golden_case {
  std::vector<std::string> args;
  std::string expected_file;
};

TEST(PrintedReport, MatchesTheRecordedReportWithTimesMasked) {
  const std::vector<golden_case> cases = {
      // Two files, every chunk: the -S 0 warning, both query worker blocks.
      {{"-d", "3", "planted_query.fa", "planted_subject.fa"}, "planted_two_files.err"},
      // A selected chunk with -c 1: stage messages, one block, the single-hit lines.
      {{"-d", "3", "-S", "1", "-c", "1", "planted_query.fa", "planted_subject.fa"},
       "planted_selected_c1.err"},
      // One file of 35 % A, 15 % C, 15 % G, 35 % T: the adjusted table and its warning.
      {{"-d", "3", "biased.fa"}, "biased_one_file.err"},
  };
  for (const golden_case& c : cases) {
    const run_result r = velk(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mask_times(r.err), mask_times(read_file(kExpected + c.expected_file)))
        << c.expected_file;
  }
}

struct statistic_case {
  std::vector<std::string> options;
  std::string lines;  // as the report prints them
};

TEST(PrintedReport, PrintsRhoAndDeltaOfTheHitCriterion) {
  const std::vector<statistic_case> cases = {
      {{}, "  rho    = 135\n  delta  = 6\n"},
      {{"-m", "10"}, "  rho    = 36\n  delta  = 3\n"},
      {{"-a", "1"}, "  rho    = 204\n  delta  = 10\n"},
      {{"-m", "0"}, "  rho    = 10\n"},
      {{"-i", "0"}, "  delta  = 0\n"},
  };
  for (const statistic_case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-d", "3", "planted_query.fa", "planted_subject.fa"});
    const run_result r = velk(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.lines), std::string::npos) << r.err;
  }
}

TEST(PrintedReport, EqualBaseCountsGiveTheTextbookLambdaAndK) {
  // Every base 25 % in both files: the default table stays as it is, with no warning.
  const std::string even = velk_test::write_temp_file(">even\nACGTTGCAAGCTTCGACATG\n");
  const std::string other = velk_test::write_temp_file(">other\nTTGGCCAAGTCAGTCAACGT\n");
  const run_result r = run_program(VELK_BINARY, {"-d", "3", even, other});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("  lambda = 0.177582\n  K      = 0.162138\n"), std::string::npos);
  EXPECT_EQ(r.err.find("composition bias"), std::string::npos);
}

TEST(Statistics, NonNegativeExpectedScoreStopsUnlessLambdaAndKAreGiven) {
  const run_result bad = velk({"-C", "5,-1", "planted_query.fa"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "* Error : Lambda value cannot be computed\n Most common reason is a strong AT/GC "
            "sequence bias ...\n Please fix it with the -L option, or change the scoring "
            "system with the -C parameter\n Example : -C 5,-4 \n");
  const run_result given =
      velk({"-C", "5,-1", "-L", "0.5,0.1", "-d", "3", "planted_query.fa", "planted_subject.fa"});
  EXPECT_EQ(given.status, 0);
  EXPECT_NE(given.err.find("  lambda = 0.5\n  K      = 0.1\n"), std::string::npos);
}

TEST(Statistics, SelectingAMissingChunkIsACommandLineErrorAndZeroWarns) {
  const run_result r = velk({"-S", "3", "planted_query.fa"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("** ERROR:\n  selected fastachunk does not exist in\"planted_query.fa\" "
                        "file , please check your -S parameter\n*  usage:\n",
                        0),
            0u);
  const run_result all = velk({"-d", "3", "planted_query.fa"});
  EXPECT_EQ(all.err.rfind("* Warning : \"the -S 0 parameter enumerates all the first file "
                          "chunks, indexing one at a time : it can be slow !!\" \n",
                          0),
            0u);
}

}  // namespace
