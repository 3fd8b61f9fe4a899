// Whole runs on real sequences compared byte for byte with their recorded output: the
// bundled example, a one-file self-comparison and a close pair. Standard error is compared
// with its times masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::mask_times;
using velk_test::read_file;
using velk_test::run_program;

const std::string kExpected = VELK_TEST_DATA "/../cli/expected/";

struct golden_run {
  std::string folder;  // the run's working folder: the report quotes plain file names
  std::vector<std::string> args;
  std::string expected;  // expected/<expected>.out and .err
};

TEST(GoldenRun, StdoutExactAndStderrWithTimesMasked) {
  const std::vector<golden_run> runs = {
      // The example of `make run`: human against mouse mitochondrion.
      {VELK_EXAMPLES, {"-d", "3", "humanMito.fa", "mouseMito.fa"}, "example_human_mouse"},
      // One file: the forward strand against itself (the main diagonal left out) and the
      // reverse complement against the forward strand.
      {VELK_TEST_DATA, {"-d", "3", "MT-human.fa"}, "self_mt_human"},
      // Human against orangutan mitochondrion, blast-like tabular output.
      {VELK_TEST_DATA, {"-d", "2", "MT-human.fa", "MT-orang.fa"}, "pair_mt_human_orang"},
  };
  for (const golden_run& g : runs) {
    SCOPED_TRACE(g.expected);
    const velk_test::run_result r = run_program(VELK_BINARY, g.args, g.folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(kExpected + g.expected + ".out"));
    EXPECT_EQ(mask_times(r.err), mask_times(read_file(kExpected + g.expected + ".err")));
  }
}

}  // namespace
