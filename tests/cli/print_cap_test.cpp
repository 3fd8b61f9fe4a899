// End-to-end test of -O as a print cap: when more alignments survive than -O, every output
// mode prints exactly -O of them, whatever the number of threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_result;
using velk_test::velk;

const std::string kData = VELK_TEST_DATA;

// The records among the lines of one output: modes 0 and 1 start each with "*(", MAF with
// "a "; the other modes write one line per record besides their '#' headers and BED/PSL
// track lines.
int64_t count_records(const std::string& out, const std::string& mode) {
  int64_t n = 0;
  for (const std::string& line : lines(out)) {
    if (mode == "0" || mode == "1") {
      n += line.rfind("*(", 0) == 0 ? 1 : 0;
    } else if (mode == "7") {
      n += line.rfind("a ", 0) == 0 ? 1 : 0;
    } else {
      n += !line.empty() && line[0] != '#' && line.rfind("track ", 0) != 0 ? 1 : 0;
    }
  }
  return n;
}

struct cap_case {
  const char* name;
  std::vector<std::string> inputs;
  int64_t cap;  // fewer alignments than survive in each case
};

TEST(PrintCap, HoldsInEveryOutputModeAndThreadCount) {
  const std::vector<cap_case> cases = {
      // Two files, records in the first: few alignments, a small cap.
      {"ba_contigs against ba_slice", {kData + "/ba_contigs.fa", kData + "/ba_slice.fa"}, 5},
      // One file against itself, and caps above the 32 records mode 1 prints as one block of
      // work, so several threads share the printing.
      {"repeated_copies with itself", {kData + "/repeated_copies.fa"}, 40},
      {"repeated_copies with itself", {kData + "/repeated_copies.fa"}, 60},
  };
  // Each -d mode, and -F for the three modes it rewrites.
  const std::vector<std::vector<std::string>> modes = {
      {"-d", "0"}, {"-d", "1"}, {"-d", "2"},       {"-d", "3"},       {"-d", "4"},      {"-d", "5"},
      {"-d", "6"}, {"-d", "7"}, {"-F", "-d", "2"}, {"-F", "-d", "4"}, {"-F", "-d", "5"}};
  for (const cap_case& c : cases) {
    for (const std::vector<std::string>& mode : modes) {
      for (const char* threads : {"1", "2", "4"}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-q", "-P", threads, "-O", std::to_string(c.cap)});
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const run_result r = velk(args);
        std::string shown;
        for (const std::string& a : args) shown += " " + a;
        SCOPED_TRACE(std::string(c.name) + ":" + shown);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_records(r.out, mode.back()), c.cap);
      }
    }
  }
}

}  // namespace
