// End-to-end tests of the output order: the same bytes on every run whatever the thread
// timing, with equal keys in the order of the first file's chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::run_program;
using velk_test::run_result;
using velk_test::velk;

// Eight records holding the same 600 bases of the subject between runs of N: the odd copies
// exact, the even ones with 4 % substitutions, so every alignment has a tie in three other
// chunks. Each record's copy starts 13 bases further in than the previous record's.
const std::string kCopies = VELK_TEST_DATA "/repeated_copies.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";

struct light_line {
  long q_start;
  std::string score;
};

std::vector<light_line> light_lines(const std::string& out) {
  std::vector<light_line> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    long q = 0;
    char score[64] = {};
    EXPECT_EQ(std::sscanf(l.c_str(), "%ld\t%*d\t%*d\t%*d\t%*d\t%*d\t%*c\t%63s", &q, score), 2) << l;
    lines.push_back({q, score});
  }
  return lines;
}

TEST(OutputOrder, EqualScoresFromSeveralChunksComeInChunkOrder) {
  // Score first (-s 0), then by second-file chunk (-s 20) and in chunk groups (-s 50).
  for (const char* sort : {"0", "20", "50"}) {
    const run_result r = velk({"-d", "3", "-s", sort, kCopies, kSubject});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<light_line> lines = light_lines(r.out);
    ASSERT_EQ(lines.size(), 8u) << sort;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].score != lines[i - 1].score) continue;
      EXPECT_LT(lines[i - 1].q_start, lines[i].q_start) << "-s " << sort << "\n" << r.out;
    }
  }
}

TEST(OutputOrder, EverySortValueGivesTheSameBytesOnEveryRun) {
  for (const char* sort : {"0", "3", "20", "44", "52", "70", "86"}) {
    for (const char* mode : {"1", "3"}) {
      const std::vector<std::string> args = {"-d", mode, "-s", sort, "-r", "2", kCopies, kSubject};
      const run_result first = velk(args);
      ASSERT_EQ(first.status, 0) << first.err;
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(velk(args).out, first.out) << "-s " << sort << " -d " << mode;
      }
    }
  }
}

}  // namespace
