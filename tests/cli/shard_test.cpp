// End-to-end tests of the statistics lengths and composition: --first-length,
// --second-length and --first-composition, and a run on some records of a file that
// reproduces the whole file's run for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_program;
using velk_test::run_result;
using velk_test::velk;
using velk_test::write_temp_file;

const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";
const std::string kContigs = VELK_TEST_DATA "/B_anthracis_contigs.fasta";
const std::string kSlice = VELK_TEST_DATA "/B_anthracis_Mslice.fasta";
constexpr long kContigsLength = 308837;  // letters in kContigs

// The records [from, to) of a FASTA file, in file order, as FASTA text.
std::string records(const std::string& path, int from, int to) {
  std::ifstream in(path);
  std::string text;
  int index = -1;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l[0] == '>') ++index;
    if (index >= from && index < to) text += l + "\n";
  }
  return text;
}

// The first-file record of an output line of mode 2 (column 1) or mode 5 (column 10, or the
// name of a track line).
std::string first_file_name(const std::string& line) {
  if (line.starts_with("track name=\"")) return line.substr(12, line.find('"', 12) - 12);
  std::vector<std::string> columns;
  std::istringstream in(line);
  for (std::string c; std::getline(in, c, '\t');) columns.push_back(c);
  return columns.size() >= 21 ? columns[9] : columns[0];
}

std::vector<double> evalues_of_mode0(const std::string& out) {
  std::vector<double> e;
  for (const std::string& l : lines(out)) {
    const std::size_t at = l.find(" Ev: ");
    EXPECT_NE(at, std::string::npos) << l;
    e.push_back(std::stod(l.substr(at + 5)));
  }
  return e;
}

const std::string kHuman = VELK_EXAMPLES "/humanMito.fa";  // 16571 letters
const std::string kMouse = VELK_EXAMPLES "/mouseMito.fa";  // 16299 letters

TEST(StatisticsLengths, ScaleTheEValuesAsTheSearchSpace) {
  const run_result plain = velk({"-d", "0", "-E", "1e-5", kHuman, kMouse});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<double> base = evalues_of_mode0(plain.out);
  ASSERT_GT(base.size(), 3u);
  struct length_case {
    std::vector<std::string> options;
    double factor;
  };
  // A larger search space raises the threshold, so only the strongest alignments, the first
  // ones printed, are compared: their E-values grow in proportion to it.
  const std::vector<length_case> cases = {
      {{"--first-length", "33142"}, 2.0},
      {{"--second-length", "162990"}, 10.0},
      {{"--first-length", "16571", "--second-length", "16299"}, 1.0},
      {{"--first-length", "8000", "--second-length", "33761"}, 8000.0 * 33761 / 16571 / 16299},
  };
  for (const length_case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-d", "0", "-E", "1e-5", kHuman, kMouse});
    const run_result r = velk(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> e = evalues_of_mode0(r.out);
    ASSERT_GT(e.size(), 2u) << c.options[1];
    std::size_t compared = 0;
    for (std::size_t i = 0; i < e.size() && i < base.size(); ++i) {
      if (base[i] < 1e-300) continue;  // printed as 0
      EXPECT_NEAR(e[i] / base[i], c.factor, 1e-4 * c.factor) << c.options[1] << " " << i;
      ++compared;
    }
    EXPECT_GT(compared, 0u) << c.options[1];
  }
}

TEST(StatisticsLengths, RaiseTheScoreThresholdWithTheSearchSpace) {
  const auto count = [](const std::vector<std::string>& extra) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"-d", "3", kHuman, kMouse});
    const run_result r = velk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return lines(r.out).size() - 1;  // the header line
  };
  const std::size_t plain = count({});
  const std::size_t small = count({"--first-length", "1000"});
  const std::size_t large = count({"--first-length", "100000000", "--second-length", "100000000"});
  EXPECT_GT(small, plain);
  EXPECT_LT(large, plain);
  EXPECT_GT(large, 0u);
}

// Records 10 to 19 of the contigs, run with the whole file's length and composition, print
// the whole run's lines for those records, in every tested mode; without the two options
// the statistics differ.
TEST(Shard, WithTheWholeFilesLengthAndCompositionReproducesTheWholeRun) {
  const std::string shard = write_temp_file(records(kContigs, 10, 20));
  const std::vector<std::string> names = [&] {
    std::vector<std::string> n;
    for (const std::string& l : lines(records(kContigs, 10, 20))) {
      if (l[0] == '>') n.push_back(l.substr(1));  // the headers have no spaces
    }
    return n;
  }();
  for (const char* mode : {"2", "5"}) {
    const run_result whole = velk({"-d", mode, kContigs, kSlice});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Default order: the records' blocks in file order; the shard's lines are one run of them.
    std::string expected = mode[0] == '2' ? lines(whole.out)[0] + "\n" : "";
    for (const std::string& l : lines(whole.out)) {
      if (l.starts_with("#")) continue;
      if (std::find(names.begin(), names.end(), first_file_name(l)) != names.end()) {
        expected += l + "\n";
      }
    }
    ASSERT_GT(lines(expected).size(), 10u) << mode;
    const run_result part = velk({"-d", mode, "--first-length", std::to_string(kContigsLength),
                                  "--first-composition", kContigs, shard, kSlice});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(part.out, expected) << mode;
    EXPECT_NE(velk({"-d", mode, shard, kSlice}).out, expected) << mode;
    if (mode[0] == '2') {  // the E-values and bit scores show the composition's lambda and K
      EXPECT_NE(
          velk({"-d", mode, "--first-length", std::to_string(kContigsLength), shard, kSlice}).out,
          expected);
    }
  }
}

TEST(Shard, TheCompositionFileSetsTheReportedStatistics) {
  const std::string shard = write_temp_file(records(kContigs, 0, 3));
  const auto statistics = [](const std::string& err) {
    return err.substr(err.find("* Statistical parameters"), 60);
  };
  const run_result whole = velk({"-d", "0", kContigs, kSlice});
  const run_result part = velk({"-d", "0", "--first-composition", kContigs, shard, kSlice});
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_EQ(statistics(part.err), statistics(whole.err));
  EXPECT_NE(statistics(velk({"-d", "0", shard, kSlice}).err), statistics(whole.err));
}

TEST(Shard, AMissingCompositionFileIsAnInputError) {
  const run_result r = velk({"--first-composition", "/nonexistent/whole.fa", kQuery, kSubject});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("/nonexistent/whole.fa"), std::string::npos) << r.err;
}

struct composition_case {
  const char* title;
  std::string composition;  // FASTA text of the --first-composition file
  std::string first;        // FASTA text of the first file
  int status;
  std::string message;  // what follows "* Error : " or "* Warning : file NAME "
};

TEST(Shard, ACompositionWithoutSomeBaseIsRefusedUnlessTheFirstFileLacksItToo) {
  const std::string acgt = ">q\nACGTACGTAAGGCCTTAGCTAGGATCCA\n";
  const std::vector<composition_case> cases = {
      {"only_n", ">n\nNNNNNNNNNNNNNNNNNNNN\n", acgt, 1,
       "has no A, C, G or T : it gives no composition for --first-composition \n"},
      {"only_ambiguous_letters", ">n\nRYKMSWNVHDB\n", acgt, 1,
       "has no A, C, G or T : it gives no composition for --first-composition \n"},
      {"only_a", ">a\nAAAAAAAAAAAAAAAAAAAA\n", acgt, 1,
       "has no C, G or T, which the first file FIRST has : it cannot be the first file's "
       "composition (--first-composition) \n"},
      {"no_g", ">a\nACTTACTTAACCTTCATC\n", acgt, 1,
       "has no G, which the first file FIRST has : it cannot be the first file's composition "
       "(--first-composition) \n"},
      {"no_g_in_either", ">a\nACTTACTTAACCTTCATC\n", ">q\nACTTACTTAACCTTCATCAATCCATAC\n", 0,
       "has no G, nor has the first file FIRST : its composition is used as it is, without G \n"},
  };
  for (const composition_case& c : cases) {
    const std::string comp = write_temp_file(c.composition);
    const std::string first = write_temp_file(c.first);
    const run_result r = velk({"-d", "3", "--first-composition", comp, first, kSubject});
    EXPECT_EQ(r.status, c.status) << c.title << "\n" << r.err;
    std::string message = c.message;
    const std::size_t at = message.find("FIRST");
    if (at != std::string::npos) message.replace(at, 5, "\"" + first + "\"");
    const std::string line =
        (c.status == 0 ? "* Warning : file \"" : "* Error : file \"") + comp + "\" " + message;
    if (c.status == 0) {
      EXPECT_NE(r.err.find(line), std::string::npos) << c.title << "\n" << r.err;
    } else {
      EXPECT_EQ(r.out, "") << c.title;
      EXPECT_EQ(r.err, line) << c.title;
    }
  }
}

}  // namespace
