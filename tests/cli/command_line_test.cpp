// End-to-end tests of the command line: usage screen, version, option and file errors.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::read_file;
using velk_test::run_program;
using velk_test::run_result;
using velk_test::velk;
using velk_test::write_temp_file;

// Changes the first occurrence only and returns the text as it was when there is none. In the
// tests below a label that no longer appears in the usage screen therefore shows up as a failed
// comparison, not as an error here.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The default -P: the CPUs this process may run on, at most 256.
std::string available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The fallback keeps the expected screen defined when the CPU set can't be read, for instance
  // when the kernel's mask is larger than cpu_set_t.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "1";
  return std::to_string(std::min(CPU_COUNT(&set), 256));
}

// Built once, before the tests run, from the CPUs available at that moment. The stored screen
// holds a placeholder because the default thread count differs between machines.
const std::string kUsage =
    replace(read_file(VELK_TEST_DATA "/../cli/expected/usage.txt"), "@CPUS@", available_cpus());

// The screen goes to standard error, so standard output stays empty even though asking for help is
// a success.
TEST(Usage, HelpPrintsTheUsageScreenWithStatusZero) {
  const run_result r = velk({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(velk({"--help"}).err, kUsage);
}

// Arguments are handled from left to right, so a value given before -h appears as the default in
// the screen that -h prints.
TEST(Usage, ShowsTheValuesSetSoFar) {
  EXPECT_EQ(velk({"-X", "30", "-h"}).err, replace(kUsage, "Xdrop threshold score (default 25)",
                                                  "Xdrop threshold score (default 30)"));
  EXPECT_EQ(velk({"-p", "##-#", "-h"}).err,
            replace(kUsage, "(default  \"###-#@-##@##,###--#-#--#-###\")", "(default  \"##-#\")"));
}

// The default -P follows the CPUs the process may run on (taskset, cgroup cpusets, a
// cluster's allocation), which the child inherits.
TEST(Usage, TheDefaultThreadsAreTheCpusTheProcessMayRunOn) {
  // The full set is kept so that it can be restored once the child has run pinned to one CPU.
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // CPU 0 may not be among the permitted ones, so the first permitted CPU is searched for. The
  // loop ends because a running process is allowed at least one.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const run_result r = velk({"-h"});
  // Restored before the comparison, because available_cpus() below must give the same number that
  // was put into kUsage at the start. Still pinned, it would return 1, and the text to replace
  // would not be found on a machine with more CPUs. Later tests need the full set as well.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(r.err,
            replace(kUsage, "(default " + available_cpus() + ": the CPUs", "(default 1: the CPUs"));
}

TEST(Version, PrintsOnlyTheVersion) {
  const std::string fa = write_temp_file(">a\nACGTACGTACGTACGT\n");
  // The version request ends the run where it is met: a file named before it is not searched, and
  // the bad -d value after it is never reported.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v"}, {"--version"}, {fa, "-v"}, {"-v", "-d", "abc"}}) {
    const run_result r = velk(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "version 1.14\n");
  }
}

struct error_case {
  std::vector<std::string> args;
  std::string message;  // the pieces between "** ERROR:\n  " and "\n"
};

TEST(CommandLineErrors, PrintTheirPiecesThenTheUsageAndEndWithStatusOne) {
  const std::string fa = write_temp_file(">a\nACGTACGTACGTACGT\n");
  // The costs become the numbers 1 to 17 and the patterns 33 single-position seeds, each list long
  // enough to be refused for its length and not for its contents.
  std::string many_costs = "1";
  for (int i = 2; i <= 17; ++i) many_costs.append(",").append(std::to_string(i));
  std::string many_patterns = "#";
  for (int i = 2; i <= 33; ++i) many_patterns += ",#";
  // Several values sit just past a limit. Sixteen # at two bits each weigh 32 bits, above the 30
  // allowed. 4294967301 is 2^32 + 5, which would pass as 5 if it were cut to 32 bits. 1e400
  // overflows a double, and the comma ending "##," leaves an empty second pattern.
  const std::vector<error_case> cases = {
      {{"-d"}, "\"-d\" found without argument"},
      {{"-d", "abc"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {{"-d", "8"}, "\"-d\" is followed by an integer outside the range"},
      {{"-r", "99999999999999999999"},
       "\"-r\" is not followed by an integer or by an integer outside the range"},
      {{"-O", "0"}, "\"-O\" is followed by an integer outside the range"},
      {{"-s", "19"}, "\"-s\" is followed by integers outside the range"},
      {{"-s", "90"}, "\"-s\" is followed by an integer outside the range"},
      {{"-E", "abc"}, "\"-E\" is not followed by a double"},
      {{"-E", "nan"}, "\"-E\" is not followed by a double"},
      {{"-e", "inf"}, "\"-e\" is not followed by a double"},
      {{"-E", "1e400"}, "\"-E\" is not followed by a double"},
      {{"-E", "0"}, "\"-E\" is followed by a double outside the range"},
      {{"-G", "5"}, "\"-G\" is not followed by an <int>,<int>"},
      {{"-G", "200000,1"}, "\"-G\" is followed by integers  outside the range"},
      {{"-W", "1,-1"}, "\"-W\" is followed by integers  outside the range"},
      {{"-W", "5,1"}, "\"-W\" is followed by a minimum above its maximum"},
      {{"-O", "1,000"}, "\"-O\" is not followed by an integer or by an integer outside the range"},
      {{"-d", "1e2"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {{"-E", "12x"}, "\"-E\" is not followed by a double"},
      {{"-C", "5 -4"}, "\"-C\" is not followed by a list of integers"},
      {{"-L", "1"}, "\"-L\" is not followed by an <real>,<real>"},
      {{"-L", "0,1"}, "\"-L\" is followed by reals outside the range"},
      {{"-C"}, "\"-C\" found without argument"},
      {{"-C", "1,2,3,4,5"}, " -\"-C\" has an incorrect number of arguments"},
      {{"-C", many_costs}, " -\"-C\" has too many arguments"},
      {{"-C", "5,x"}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "5,,4"}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "4294967301"}, "\"-C\" is not followed by a list of integers"},
      {{"-o"}, "\"-o\" found without filename"},
      {{"-o", "/nonexistent/dir/out"},
       "Can't create file \"/nonexistent/dir/out\": No such file or directory"},
      {{"-o", "/tmp", fa}, "Can't create file \"/tmp\": Is a directory"},
      // Refused before the search, not when the finished output is renamed.
      {{"-o", "/tmp/" + std::string(256, 'c'), fa},
       "Can't create file \"/tmp/" + std::string(256, 'c') + "\": File name too long"},
      {{"-p"}, "\"-p\" found without motif"},
      {{"-p", "--,--"}, " pattern \"--,--\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-p", many_patterns}, " pattern \"" + many_patterns + "\" has too many seeds"},
      {{"-p", "##,"}, " pattern \"\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-p", std::string(16, '#')},
       " pattern \"" + std::string(16, '#') + "\" is too heavy (more than 30 bits of weight)"},
      {{"--first-length"}, "\"--first-length\" found without argument"},
      {{"--first-length", "0"}, "\"--first-length\" is followed by an integer outside the range"},
      {{"--second-length", "x"},
       "\"--second-length\" is not followed by an integer or by an integer outside the range"},
      {{"--first-composition"}, "\"--first-composition\" found without filename"},
      {{"--bogus"}, "\"--bogus\" is not a valid argument"},
      {{"-d2"}, "\"-d2\" is not a valid argument"},
      {{"-", "-"}, "\"-\" (standard input) can be only one of the two files"},
      {{"--first-composition", "-", "-", fa},
       "\"-\" (standard input) can be only one of the files and the --first-composition file"},
      {{"-", "--first-composition", "-"},
       "\"-\" (standard input) can be only one of the files and the --first-composition file"},
      {{}, "No file found ... give at least one file ..."},
      {{"-d", "2"}, "No file found ... give at least one file ..."},
      {{fa, fa, fa}, "Too many files : \"" + fa + "\" is the third one ..."},
      {{"/nonexistent/velk.fa"},
       "Can't open file \"/nonexistent/velk.fa\": No such file or directory"},
      {{"/tmp"}, "Can't open file \"/tmp\": Is a directory"},
      {{fa + "/x"}, "Can't open file \"" + fa + "/x\": Not a directory"},
      {{"--", "-d"}, "\"--\" is not a valid argument"},
      {{fa, "-S", "2"},
       "selected fastachunk does not exist in\"" + fa + "\" file , please check your -S parameter"},
  };
  for (const error_case& c : cases) {
    const run_result r = velk(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Compares everything before the usage screen. If the screen were absent, find would return
    // npos and the whole text would be compared, so the check after this one is what proves the
    // screen is there. That one matches only its tail, since options accepted before the error can
    // change the values shown.
    EXPECT_EQ(r.err.substr(0, r.err.find("*  usage:")), "** ERROR:\n  " + c.message + "\n")
        << c.message;
    // The usage screen follows, to its last line.
    EXPECT_TRUE(r.err.ends_with(kUsage.substr(kUsage.rfind("      -W")))) << c.message;
  }
}

// -X is stored before -d fails, so the screen printed with the error already shows 30.
TEST(CommandLineErrors, UsageAfterAnErrorShowsTheValuesAlreadyChanged) {
  const run_result r = velk({"-X", "30", "-d", "abc"});
  EXPECT_EQ(r.err,
            "** ERROR:\n  \"-d\" is not followed by an integer or by an integer outside "
            "the range\n" +
                replace(kUsage, "(default 25)", "(default 30)"));
}

// Faults in a file's contents are reported differently from command line faults: one line
// beginning with "* Error", with no usage screen after it. The whole of standard error is compared
// to prove that.
TEST(InputErrors, EndWithTheirMessageAndNothingOnTheOutput) {
  const std::string empty = write_temp_file("");
  const std::string mid = write_temp_file(">a\nACGT>ACGT\n");
  struct input_case {
    std::string file;
    std::string err;
  };
  for (const input_case& c : {input_case{empty, "* Error : empty file \"" + empty + "\"\n"},
                              input_case{mid, "* Error : file \"" + mid +
                                                  "\" : invalid header char '>' on line 2, "
                                                  "column 5\n"}}) {
    const run_result r = velk({c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
