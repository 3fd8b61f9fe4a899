// End-to-end tests of -P / --threads: the alignments are the same bytes whatever the number
// of threads, and the run report keeps one block per query worker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::run_program;
using velk_test::run_result;
using velk_test::velk;

const std::string kData = VELK_TEST_DATA;

struct threads_case {
  const char* name;
  std::vector<std::string> args;
};

// A one-record file cut into records of `length` bases (MT-human in 150: short records whose
// hits come from the second file's index).
std::string cut(const std::string& file, std::size_t length) {
  const std::string text = velk_test::read_file(file);
  std::string bases;
  for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();) {
    const std::size_t next = text.find('\n', at + 1);
    bases += text.substr(at + 1, (next == std::string::npos ? text.size() : next) - at - 1);
    at = next;
  }
  std::string out;
  for (std::size_t i = 0; i < bases.size(); i += length) {
    out += ">r" + std::to_string(i) + "\n" + bases.substr(i, length) + "\n";
  }
  return velk_test::write_temp_file(out);
}

// Inputs small enough for ThreadSanitizer, each shape of work that threads share out.
std::vector<threads_case> cases() {
  const std::string human = kData + "/MT-human.fa";
  const std::string orang = kData + "/MT-orang.fa";
  const std::string contigs = kData + "/ba_contigs.fa";      // four records
  const std::string slice = kData + "/ba_slice.fa";          // one record
  const std::string copies = kData + "/repeated_copies.fa";  // eight records
  const std::string subject = kData + "/planted_subject.fa";
  const std::string reads = cut(human, 150);
  const std::string orang_pieces = cut(orang, 4200);
  return {
      {"short records", {"-d", "3", "-r", "2", reads, orang}},
      {"short records, -c 1 and -O that bites", {"-d", "3", "-c", "1", "-O", "2", reads, orang}},
      {"short records against records", {"-d", "3", "-r", "2", reads, orang_pieces}},
      {"one-record pair, both strands", {"-d", "3", "-r", "2", human, orang}},
      {"one-record pair, forward", {"-d", "3", "-r", "0", human, orang}},
      {"one-record pair, reverse", {"-d", "3", "-r", "1", human, orang}},
      {"records in the first file", {"-d", "3", contigs, slice}},
      {"records in the first file, -r 2", {"-d", "3", "-r", "2", contigs, slice}},
      {"records in the second file", {"-d", "3", "-r", "2", slice, contigs}},
      {"records in both files", {"-d", "3", "-r", "2", "-s", "0", copies, contigs}},
      {"tied alignments from eight records", {"-d", "3", "-s", "0", "-r", "2", copies, subject}},
      {"tied alignments, chunk groups", {"-d", "1", "-s", "52", copies, subject}},
      {"one file of one record", {"-d", "3", "-r", "2", human}},
      {"one file of several records", {"-d", "3", "-r", "2", contigs}},
      {"-O that bites, records in the first file",
       {"-d", "3", "-O", "2", "-r", "2", contigs, slice}},
      {"-O that bites, records in the second file",
       {"-d", "3", "-O", "2", "-r", "2", slice, contigs}},
      {"-O that bites, one-record pair", {"-d", "3", "-O", "3", "-r", "2", human, orang}},
      {"-c 1, records in the second file", {"-d", "3", "-c", "1", "-r", "2", slice, contigs}},
      {"-c 1 with -O, records in the first file",
       {"-d", "3", "-c", "1", "-O", "2", contigs, slice}},
      {"-c 1, one file", {"-d", "3", "-c", "1", "-r", "2", human}},
      {"-S selects a record", {"-d", "3", "-S", "2", "-r", "2", contigs, slice}},
      {"-S selects a record, records in the second file",
       {"-d", "3", "-S", "3", "-r", "2", copies, contigs}},
      {"-O that bites, one record against records", {"-d", "1", "-O", "1", slice, contigs}},
      {"printed alignments of many records", {"-d", "1", "-r", "2", reads, orang}},
  };
}

TEST(Threads, EveryThreadCountGivesTheSameOutput) {
  for (const threads_case& c : cases()) {
    std::vector<std::string> one = c.args;
    one.insert(one.begin(), {"-P", "1"});
    const run_result reference = velk(one);
    ASSERT_EQ(reference.status, 0) << c.name << "\n" << reference.err;
    ASSERT_FALSE(reference.out.empty()) << c.name;
    for (const char* n : {"2", "3", "8"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), {"--threads", n});
      const run_result r = velk(args);
      EXPECT_EQ(r.status, 0) << c.name << " -P " << n << "\n" << r.err;
      EXPECT_EQ(r.out, reference.out) << c.name << " -P " << n;
    }
  }
}

int blocks_in(const std::string& report) {
  int n = 0;
  for (std::size_t at = report.find("# keys removed"); at != std::string::npos;
       at = report.find("# keys removed", at + 1)) {
    ++n;
  }
  return n;
}

// The report keeps the two blocks of two query workers, record c in block c mod 2, whatever
// -P: runs with different thread counts differ only in the CPU and wall times printed.
TEST(Threads, TheReportIsTheSameForEveryThreadCountButItsTimes) {
  const std::string copies = kData + "/repeated_copies.fa";  // eight records
  const std::string subject = kData + "/planted_subject.fa";
  const std::string human = kData + "/MT-human.fa";
  const std::string orang = kData + "/MT-orang.fa";
  const std::string contigs = kData + "/ba_contigs.fa";
  const std::string slice = kData + "/ba_slice.fa";
  const std::vector<std::vector<std::string>> table = {
      {copies, subject}, {human, orang}, {"-S", "3", copies, subject}, {slice, contigs},
      {contigs, slice},  {human},        {"-c", "1", human, orang}};
  for (const std::vector<std::string>& args : table) {
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"-P", "1"});
    const run_result reference = velk(one);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(blocks_in(reference.err), args[0] == "-S" ? 1 : 2) << args.back();
    for (const char* n : {"2", "3", "8", "20"}) {
      std::vector<std::string> many = args;
      many.insert(many.begin(), {"-P", n});
      const run_result r = velk(many);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(velk_test::mask_times(r.err), velk_test::mask_times(reference.err))
          << "-P " << n << " " << args.back();
    }
  }
}

// The CPU times of the report, summed over its blocks and stages.
double report_cpu(const std::string& report) {
  double sum = 0;
  for (const char* stage : {"pre-proc.", "chain.(+)", "align.(-)", "post-pro."}) {
    for (std::size_t at = report.find(std::string("  ") + stage + " cpu-time");
         at != std::string::npos;
         at = report.find(std::string("  ") + stage + " cpu-time", at + 1)) {
      sum += std::stod(report.substr(report.find("total:", at) + 6));
    }
  }
  return sum;
}

// -P N is a budget: the process never has more than N threads at work, so its CPU time is at
// most N times its wall time (with -P 1 it runs on one thread); and the report's CPU times
// are those of the threads that did the work, each counted once, so they add up to at most
// the process's own.
TEST(Threads, AtMostNThreadsWorkAndTheReportCountsEachThreadOnce) {
  const std::string contigs = kData + "/B_anthracis_contigs.fasta";
  const std::string slice = kData + "/B_anthracis_Mslice.fasta";
  const std::string report = velk_test::write_temp_file("");
  for (const char* n : {"1", "2", "8"}) {
    const std::string command = std::string("TIMEFORMAT='%R %U %S'; time \"$0\" -P ") + n +
                                " -d 3 -r 2 \"$1\" \"$2\" >/dev/null 2>\"$3\"";
    const run_result r =
        run_program("/bin/bash", {"-c", command, VELK_BINARY, contigs, slice, report});
    ASSERT_EQ(r.status, 0) << r.err;
    double wall = 0, user = 0, system = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "%lf %lf %lf", &wall, &user, &system), 3) << r.err;
    const double cpu = user + system;
    EXPECT_LE(cpu, std::stod(n) * wall + 0.05) << "-P " << n << ": " << r.err;
    // Each printed time is rounded to a hundredth of a second.
    EXPECT_LE(report_cpu(velk_test::read_file(report)), 1.05 * cpu + 0.1)
        << "-P " << n << ": " << r.err << velk_test::read_file(report);
  }
}

TEST(Threads, ABadThreadCountIsRefused) {
  const std::string human = kData + "/MT-human.fa";
  for (const char* bad : {"0", "257", "-1", "2x", "1.5"}) {
    const run_result r = velk({"-P", bad, human});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
    EXPECT_NE(r.err.find("-P"), std::string::npos) << bad << ": " << r.err;
  }
}

}  // namespace
