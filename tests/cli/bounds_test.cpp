// End-to-end tests of the bounds on work and memory: options that would make the work
// explode are refused before the search, and a run's address space stays close to what it
// uses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::run_program;
using velk_test::run_result;

const std::string kHuman = VELK_TEST_DATA "/MT-human.fa";
const std::string kOrang = VELK_TEST_DATA "/MT-orang.fa";
const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";
const std::string kCopies = VELK_TEST_DATA "/repeated_copies.fa";
const std::string kAnthracis = VELK_TEST_DATA "/B_anthracis_Mslice.fasta";
const std::string kContigs = VELK_TEST_DATA "/B_anthracis_contigs.fasta";

struct refused_case {
  const char* title;
  std::vector<std::string> args;
  std::string message;  // the line after "** ERROR:"
};

TEST(WorkBounds, ExplodingOptionsAreRefusedUpFrontNamingTheOptionToChange) {
  const std::vector<refused_case> cases = {
      // One position of one bit: every other pair of positions is a hit, and the chains
      // never close (was 3.85 GB and still growing on this pair).
      {"single_transition_position",
       {"-p", "@", kHuman, kOrang},
       "the seed patterns are too light for these inputs: about 136685965 random hits would "
       "chain without end and stay in memory: give heavier patterns with -p"},
      {"single_exact_position",
       {"-p", "#", kHuman, kOrang},
       "the seed patterns are too light for these inputs: about 68342982 random hits would "
       "chain without end and stay in memory: give heavier patterns with -p"},
      // Eight records of about 700 bases: together too many hits (-S 1 runs, below).
      {"single_position_eight_records",
       {"-p", "#", kCopies, kOrang},
       "the seed patterns are too light for these inputs: about 22933610 random hits would "
       "chain without end and stay in memory: give heavier patterns with -p"},
      // Light patterns whose chains close, but too many of them: each is aligned, and they
      // queue faster than they are processed (on two 270 kb records, -p '####' took 2.6 GB
      // and 100 s, -p '#####' 0.7 GB, -p '@@@@@@@@' 1.3 GB).
      {"four_exact_positions",
       {"-p", "####", kAnthracis, kContigs},
       "the seed patterns are too light for these inputs: about 226860606 chains of random hits "
       "would be built and aligned: give heavier patterns with -p"},
      {"five_exact_positions",
       {"-p", "#####", kAnthracis, kContigs},
       "the seed patterns are too light for these inputs: about 21912672 chains of random hits "
       "would be built and aligned: give heavier patterns with -p"},
      {"eight_transition_positions",
       {"-p", "@@@@@@@@", kAnthracis, kContigs},
       "the seed patterns are too light for these inputs: about 226860606 chains of random hits "
       "would be built and aligned: give heavier patterns with -p"},
      // The window would grow by one base per pass, about 2^31 passes.
      {"window_growing_by_one",
       {"-W", "1,2147483647", "-w", "1.0000001", kHuman, kOrang},
       "-W 1,2147483647 needs more than 65536 grouping passes over each run of alignments with "
       "this -w: raise -w or narrow -W"},
  };
  for (const refused_case& c : cases) {
    const run_result r = run_program(VELK_BINARY, c.args);
    EXPECT_EQ(r.status, 1) << c.title << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.title;
    EXPECT_EQ(r.err.rfind("** ERROR:\n  " + c.message + "\n*  usage:", 0), 0u)
        << c.title << "\n"
        << r.err.substr(0, 400);
  }
}

TEST(WorkBounds, OptionsJustInsideTheBoundsStillRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"-d", "3", "-p", "###", kHuman, kOrang},             // light, but few hits in all
      {"-d", "3", "-p", "#####", kHuman, kOrang},           // few chains of random hits
      {"-d", "3", "-p", "############", kQuery, kSubject},  // 24 bits: 2^24 entries
      {"-d", "3", "-W", "64,65536", "-w", "1.001", kHuman, kOrang},
      {"-d", "3", "-S", "1", "-p", "#", kCopies, kOrang},  // one record of the eight
  };
  for (const std::vector<std::string>& args : runs) {
    const run_result r = run_program(VELK_BINARY, args);
    EXPECT_EQ(r.status, 0) << args[3] << "\n" << r.err.substr(0, 400);
    EXPECT_NE(r.out.find('\n'), std::string::npos) << args[3];
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of shadow memory, so this runs in plain builds only.
TEST(WorkBounds, BothStrandsRunUnderAModestAddressSpaceLimit) {
  // The pair needs about 150 MB with two threads, most of it the features' extension
  // buffers; one malloc arena per thread (64 MB each) and 8 MB stacks used to fail some
  // tries at 300 MB. (The default -P, the machine's CPUs, needs more on a large machine.)
  const std::string command = "ulimit -v 262144; exec \"$0\" -P 2 -d 3 -r 2 \"$1\" \"$2\"";
  for (int i = 0; i < 4; ++i) {
    const run_result r = run_program("/bin/bash", {"-c", command, VELK_BINARY, kHuman, kOrang});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
    EXPECT_NE(r.out.find('\n'), std::string::npos);
  }
}

// Every weight the options allow runs: beyond the direct table's bound the query's keys are
// indexed in memory proportional to the record (a table of 2^30 offsets would be 4 GB).
TEST(WorkBounds, HeavySeedsRunInMemoryProportionalToTheRecord) {
  for (const char* patterns : {"#############", "###############", "#######-#######",
                               "############,############", "###@###-@###@###"}) {
    const std::string command =
        std::string("ulimit -v 262144; exec \"$0\" -d 3 -r 2 -p '") + patterns + "' \"$1\" \"$2\"";
    const run_result r = run_program("/bin/bash", {"-c", command, VELK_BINARY, kQuery, kSubject});
    ASSERT_EQ(r.status, 0) << patterns << "\n" << r.err.substr(0, 400);
    // The planted copies, forward and reverse-complemented.
    EXPECT_NE(r.out.find("\tf\t"), std::string::npos) << patterns << "\n" << r.out;
    EXPECT_NE(r.out.find("\tr\t"), std::string::npos) << patterns << "\n" << r.out;
  }
}

TEST(WorkBounds, RunningOutOfMemoryOrThreadsSaysWhatRanOutAndWhatToChange) {
  // Too little for the features' buffers, then enough for them but not for every thread.
  // -P is given: with the default, a machine of two CPUs would need too little to fail.
  const std::regex cause(
      "\\* Error : (out of memory \\(allocating \"[^\"]+\"\\): give smaller inputs, "
      "heavier seeds \\(-p\\) or fewer threads \\(-P\\)|cannot start a search thread: the "
      "process ran out of threads or memory; give fewer threads \\(-P\\))\n$");
  for (const char* limit : {"60000", "140000"}) {
    const std::string command =
        std::string("ulimit -v ") + limit + "; exec \"$0\" -P 16 -d 3 \"$1\" \"$2\"";
    const run_result r = run_program("/bin/bash", {"-c", command, VELK_BINARY, kHuman, kOrang});
    EXPECT_EQ(r.status, 1) << limit;
    EXPECT_EQ(r.out, "") << limit;
    EXPECT_TRUE(std::regex_search(r.err, cause)) << limit << "\n" << r.err;
    EXPECT_EQ(r.err.find("function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("mono-threaded"), std::string::npos) << r.err;
  }
}
#endif

}  // namespace
