// End-to-end runs of each preset: what the report says it chose, what it finds, and that
// options given explicitly take the preset's place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_program;
using velk_test::run_result;

const std::string kData = VELK_TEST_DATA;

run_result velk(const std::vector<std::string>& args) {
  return run_program(VELK_BINARY, args, kData);
}

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Aligned first-file bases of the light tabular output (records may overlap; summed).
long aligned_bases(const std::string& out) {
  long total = 0;
  for (const std::string& l : lines(out)) {
    long q1 = 0, q2 = 0;
    if (l.empty() || l[0] == '#' || std::sscanf(l.c_str(), "%ld\t%ld", &q1, &q2) != 2) continue;
    total += q2 - q1 + 1;
  }
  return total;
}

TEST(Preset, FastOnTwoMitochondrialGenomesSaysWhatItChoseAndAlignsThem) {
  // Human and orangutan mitochondria differ by about a fifth of their bases.
  const run_result r = velk({"--preset", "fast", "-d", "3", "MT-human.fa", "MT-orang.fa"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "  preset = fast\n")) << r.err;
  EXPECT_TRUE(has(r.err,
                  "  seed[0]: pattern = \"##@-@@#-@#@-@##@#\", weight = 21 bits, span = 17 "
                  "bases\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "seed[1]")) << r.err;
  EXPECT_TRUE(has(r.err, "  x-drop cost = 60\n")) << r.err;
  EXPECT_GT(aligned_bases(r.out), 12000) << r.out;
}

TEST(Preset, TheLengthsGivenForTheStatisticsChooseTheSeeds) {
  // 20 Mb against 20 Mb asks for a 23-bit seed; the 16.5 kb record takes it, in its sparse
  // key index, and still finds the mitochondrial homology.
  const run_result r = velk({"--preset", "fast", "--first-length", "20000000", "--second-length",
                             "20000000", "-d", "3", "MT-human.fa", "MT-orang.fa"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "  seed[0]: pattern = \"##@-@@#-@#@@-@##@#@\", weight = 23 bits"))
      << r.err;
  EXPECT_GT(aligned_bases(r.out), 10000) << r.out;
}

TEST(Preset, FastSearchesTheStrandsInTurnForTheSameAlignmentsAtEveryThreadCount) {
  // Several records, on both strands: each record's strands search one after the other on
  // one set of tables, which pass from strand to strand and from record to record. The
  // preset's settings given as options, without it, search the strands side by side.
  const std::vector<std::string> files = {"ba_contigs.fa", "ba_slice.fa"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"-d", "3"});
    args.insert(args.end(), files.begin(), files.end());
    return velk(args);
  };
  const run_result side_by_side =
      with({"-p", "##@-@@#-@#@-@##@#", "-c", "2", "-m", "25", "-X", "60", "-t", "10", "-P", "2"});
  ASSERT_EQ(side_by_side.status, 0) << side_by_side.err;
  ASSERT_GT(aligned_bases(side_by_side.out), 1000) << side_by_side.out;
  for (const char* threads : {"1", "2", "4"}) {
    const run_result r = with({"--preset", "fast", "-P", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "  seed[0]: pattern = \"##@-@@#-@#@-@##@#\"")) << r.err;
    EXPECT_EQ(r.out, side_by_side.out) << "-P " << threads;
  }
}

TEST(Preset, FastGivesTheSameAlignmentsWithItsPositionsInThreeBytes) {
  // A 16-bit pattern over a 16.5 kb record: under the preset its blocked key index keeps
  // the window ends in 3 bytes; the preset's settings given as options, without it, take
  // the dense table.
  const std::vector<std::string> common = {"-p", "###-#@-##@#", "-d",
                                           "3",  "MT-human.fa", "MT-orang.fa"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return velk(args);
  };
  const run_result dense = with({"-c", "2", "-m", "25", "-X", "60", "-t", "10"});
  ASSERT_EQ(dense.status, 0) << dense.err;
  ASSERT_GT(aligned_bases(dense.out), 10000) << dense.out;
  const run_result packed = with({"--preset", "fast"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(has(packed.err, "weight = 16 bits")) << packed.err;
  EXPECT_EQ(packed.out, dense.out);
}

TEST(Preset, NearFindsThePlantedCopiesWithItsHeavySeed) {
  const run_result r =
      velk({"--preset", "near", "-d", "3", "planted_query.fa", "planted_subject.fa"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "  preset = near\n")) << r.err;
  EXPECT_TRUE(has(r.err, "  seed[0]: pattern = \"######-#####\", weight = 22 bits"));
  EXPECT_TRUE(has(r.err, "  mutation rate = 15%\n")) << r.err;
  bool forward = false, reverse = false;
  for (const std::string& l : lines(r.out)) {
    long q1 = 0, q2 = 0, s1 = 0, s2 = 0, n1 = 0, n2 = 0;
    char strand = 0;
    if (std::sscanf(l.c_str(), "%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%c", &q1, &q2, &s1, &s2, &n1, &n2,
                    &strand) != 7) {
      continue;
    }
    forward = forward || (strand == 'f' && q1 <= 420 && q2 >= 1380);
    reverse = reverse || (strand == 'r' && q1 <= 2020 && q2 >= 2580);
  }
  EXPECT_TRUE(forward) << r.out;
  EXPECT_TRUE(reverse) << r.out;
}

TEST(Preset, OptionsGivenBeforeOrAfterItTakeItsPlace) {
  const std::vector<std::string> files = {"planted_query.fa", "planted_subject.fa"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-d", "3"});
    args.insert(args.end(), files.begin(), files.end());
    return velk(args);
  };
  const run_result plain = with({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Every setting of the preset given: the plain search, byte for byte.
  const std::vector<std::vector<std::string>> overridden = {
      {"--preset", "near", "-p", "###-#@-##@##,###--#-#--#-###", "-m", "25", "-c", "2"},
      {"-m", "25", "-p", "###-#@-##@##,###--#-#--#-###", "--preset", "near"},
      {"--preset", "fast", "-p", "###-#@-##@##,###--#-#--#-###", "--preset", "near", "-m", "25"},
  };
  for (const auto& args : overridden) {
    const run_result r = with(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out) << args[0] << " " << args[1];
    EXPECT_TRUE(has(r.err, "  seed[0]: pattern = \"###-#@-##@##\"")) << r.err;
    EXPECT_TRUE(has(r.err, "  mutation rate = 25%\n")) << r.err;
  }
  // Only the patterns given: the preset's mutation rate stays.
  const run_result r = with({"-p", "##-###-##", "--preset", "near"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "  seed[0]: pattern = \"##-###-##\"")) << r.err;
  EXPECT_TRUE(has(r.err, "  mutation rate = 15%\n")) << r.err;
}

TEST(Preset, TheUsageScreenListsThePresets) {
  const run_result r = velk({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.err, "      --preset <name>")) << r.err;
  EXPECT_TRUE(has(r.err, "                 fast : divergent genomes")) << r.err;
  EXPECT_TRUE(has(r.err, "                 near : close genomes")) << r.err;
}

}  // namespace
