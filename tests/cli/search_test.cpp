// End-to-end searches: planted similarities in every output mode, empty results,
// reproducible output and the bundled example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::lines;
using velk_test::run_program;
using velk_test::run_result;
using velk_test::velk;

// Drives the program through velk() or run_program() and judges its exit status, standard output
// and standard error. Mode 3 is the reference form: light_records() parses it, and the tests check
// those coordinates directly or rebuild from them the text that other modes must print. The
// remaining tests compare whole outputs byte for byte, either with a recorded file or with another
// run of the program. The two planted files serve most option tests because they give a known hit
// on each strand.
const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";

// One record of the light tabular mode: 1-based inclusive positions, query on its forward
// strand.
struct light_record {
  // Held as long to match the %ld conversions in light_records(); the lengths are those of the
  // query and subject intervals.
  long q1, q2, s1, s2, len1, len2;
  // The tests expect 'f' for forward and 'r' for reverse-complemented.
  char strand;
};

// Turns mode 3 output into records in printed order, skipping blank lines and '#' headers, so
// output without alignments gives an empty vector.
std::vector<light_record> light_records(const std::string& out) {
  std::vector<light_record> records;
  for (const std::string& l : lines(out)) {
    if (l.empty() || l[0] == '#') continue;
    light_record r{};
    // Seven conversions must succeed; whatever follows the strand on the line is ignored. EXPECT
    // is used because the ASSERT macros need a void function, so a malformed line is reported and
    // still appended, with its unread fields left at zero by r{}.
    EXPECT_EQ(std::sscanf(l.c_str(), "%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%c", &r.q1, &r.q2, &r.s1, &r.s2,
                          &r.len1, &r.len2, &r.strand),
              7)
        << l;
    records.push_back(r);
  }
  return records;
}

// The planted copies: query 401..1400 forward at subject 501..1500, and query 2001..2600
// reverse-complemented at subject 2201..2800, both with 5 % substitutions and no indels.
TEST(PlantedSimilarity, IsFoundOnBothStrandsWithItsCoordinates) {
  const run_result r = velk({"-d", "3", kQuery, kSubject});
  ASSERT_EQ(r.status, 0) << r.err;
  bool forward = false, reverse = false;
  for (const light_record& a : light_records(r.out)) {
    // Selects a record that covers the planted copy but for at most 5 bases at each end: 401 + 5 =
    // 406 and 1400 - 5 = 1395. Shorter or chance hits are passed over, not failed.
    if (a.strand == 'f' && a.q1 <= 406 && a.q2 >= 1395) {
      forward = true;
      // Extension past the copy by chance matches is tolerated up to 40 bases on either side.
      EXPECT_GE(a.q1, 401 - 40);
      EXPECT_LE(a.q2, 1400 + 40);
      // Subject minus query is 501 - 401 = 100 at the start and 1500 - 1400 = 100 at the end; a
      // net gap in the alignment would make one of them differ.
      EXPECT_EQ(a.s1 - a.q1, 100);  // the planted diagonal at both ends
      EXPECT_EQ(a.s2 - a.q2, 100);
    }
    if (a.strand == 'r' && a.q1 <= 2006 && a.q2 >= 2595) {
      reverse = true;
      EXPECT_GE(a.q1, 2001 - 40);
      EXPECT_LE(a.q2, 2600 + 40);
      // On the reverse strand one coordinate rises as the other falls, so the sum is constant:
      // 2001 + 2800 = 4801, and 2600 + 2201 = 4801 for the other end.
      EXPECT_EQ(a.q1 + a.s2, 4801);  // subject 2201 + i pairs with query 2600 - i
      EXPECT_EQ(a.q2 + a.s1, 4801);
    }
  }
  // Without these flags the test would pass when no record met the conditions in the loop.
  EXPECT_TRUE(forward) << r.out;
  EXPECT_TRUE(reverse) << r.out;
}

TEST(PlantedSimilarity, EveryModePrintsTheSameRecordsByItsOwnCoordinateRules) {
  const std::vector<light_record> recs = light_records(velk({"-d", "3", kQuery, kSubject}).out);
  ASSERT_FALSE(recs.empty());
  const std::vector<std::string> m0 = lines(velk({"-d", "0", kQuery, kSubject}).out);
  const std::vector<std::string> m1 = lines(velk({"-d", "1", kQuery, kSubject}).out);
  const std::vector<std::string> m2 = lines(velk({"-d", "2", kQuery, kSubject}).out);
  const std::vector<std::string> m4 = lines(velk({"-d", "4", kQuery, kSubject}).out);
  const std::vector<std::string> m5 = lines(velk({"-d", "5", kQuery, kSubject}).out);
  // The sizes are asserted because the loop below indexes by record number plus the count of
  // header lines: none in mode 0, one in modes 2 and 5, two in mode 4.
  ASSERT_EQ(m0.size(), recs.size());
  ASSERT_EQ(m2.size(), recs.size() + 1);
  ASSERT_EQ(m4.size(), recs.size() + 2);  // header and one track line
  ASSERT_EQ(m5.size(), recs.size() + 1);
  EXPECT_EQ(m4[1], "track name=\"query\" description=\"empty\"");
  EXPECT_EQ(m5[0], "track name=\"query\" description=\"empty\"");
  // Records are matched by position, so the test also requires these modes to print the alignments
  // in the same order as mode 3.
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const light_record& a = recs[i];
    const bool rev = a.strand == 'r';
    char buf[256];
    // Modes 0 and 1: the query pair runs downwards on the reverse strand.
    std::snprintf(buf, sizeof buf, "*(%ld-%ld)(%ld-%ld) Ev: ", rev ? a.q2 : a.q1, rev ? a.q1 : a.q2,
                  a.s1, a.s2);
    // rfind(buf, 0) may only match at position 0, which makes it a prefix test.
    EXPECT_EQ(m0[i].rfind(buf, 0), 0u) << m0[i];
    // Mode 2: the subject interval is reversed on the reverse strand.
    std::snprintf(buf, sizeof buf, "\t%ld\t%ld\t%ld\t%ld\t", a.q1, a.q2, rev ? a.s2 : a.s1,
                  rev ? a.s1 : a.s2);
    EXPECT_NE(m2[i + 1].find(buf), std::string::npos) << m2[i + 1];
    EXPECT_EQ(m2[i + 1].rfind("query\tsubject\t", 0), 0u);
    // Modes 4 and 5: 0-based starts, exclusive ends.
    std::snprintf(buf, sizeof buf, "query\t%ld\t%ld\t%c\t%ld\t%ld\t", a.q1 - 1, a.q2,
                  rev ? '-' : '+', a.s1 - 1, a.s2);
    // For example, query 401..1400 becomes 400 and 1400: only the start moves, since an exclusive
    // 0-based end equals the inclusive 1-based one.
    EXPECT_EQ(m4[i + 2].rfind(buf, 0), 0u) << m4[i + 2];
    std::snprintf(buf, sizeof buf, "\t%c\tquery\t3000\t%ld\t%ld\tsubject\t3200\t%ld\t%ld\t",
                  rev ? '-' : '+', a.q1 - 1, a.q2, a.s1 - 1, a.s2);
    EXPECT_NE(m5[i + 1].find(buf), std::string::npos) << m5[i + 1];
  }
  // Mode 1 starts every record with the mode 0 line and the names.
  EXPECT_EQ(m1[0], m0[0]);
  EXPECT_EQ(m1[1], "* \"query\" (3000 bp) / \"subject\" (3200 bp)");
}

TEST(EmptyResult, OnlyTheTabularModesPrintTheirHeader) {
  const std::string a = VELK_TEST_DATA "/unrelated_a.fa";
  const std::string b = VELK_TEST_DATA "/unrelated_b.fa";
  // Indexed by mode number, 0 to 7. Besides the tabular modes 2 to 4, mode 7 also prints something
  // without alignments: its ##maf line and a blank line.
  const std::vector<std::string> expected = {
      "",
      "",
      "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
      "q. start, q. end, s. start, s. end, e-value, bit score\n",
      "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n",
      "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n",
      "",
      "",
      "##maf version=1 scoring=velk\n\n"};
  for (int mode = 0; mode <= 7; ++mode) {
    const run_result r = velk({"-d", std::to_string(mode), "-E", "1e-20", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected[mode]) << mode;
  }
  // The standard forms have no header line.
  for (const std::string mode : {"2", "4", "5"}) {
    EXPECT_EQ(velk({"-F", "-d", mode, "-E", "1e-20", a, b}).out, "") << mode;
  }
}

TEST(Reproducibility, SameInputGivesByteIdenticalOutput) {
  const std::string human = VELK_EXAMPLES "/humanMito.fa";
  const std::string mouse = VELK_EXAMPLES "/mouseMito.fa";
  const std::string multi = VELK_TEST_DATA "/unrelated_a.fa";
  const std::vector<std::vector<std::string>> runs = {
      {"-d", "3", "-r", "0", human, mouse}, {"-d", "3", "-r", "1", human, mouse},
      {"-d", "3", "-r", "2", human, mouse}, {"-d", "3", human},
      {"-d", "3", "-S", "1", human, mouse}, {"-d", "2", multi, human},
      {"-d", "3", "-S", "2", multi, human}, {"-d", "3", "-c", "1", human, mouse},
  };
  for (const std::vector<std::string>& args : runs) {
    const run_result first = velk(args);
    // Checked first, since runs that all failed in the same way would also agree with one another.
    ASSERT_EQ(first.status, 0) << first.err;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(velk(args).out, first.out) << args[3];
  }
}

TEST(Example, HumanAgainstMouseFindsTheLongConservedRegions) {
  const run_result r =
      velk({"-d", "3", VELK_EXAMPLES "/humanMito.fa", VELK_EXAMPLES "/mouseMito.fa"});
  ASSERT_EQ(r.status, 0) << r.err;
  long longest = 0;
  bool ribosomal = false;
  // The longest length is taken over both strands, while the ribosomal check wants a forward
  // record that merely overlaps the region: query 3000..3400 counts, with 401 bases, a start below
  // 3200 and an end above 650.
  for (const light_record& a : light_records(r.out)) {
    longest = std::max(longest, a.len1);
    // The 12S and 16S ribosomal RNA genes lie around human positions 650 to 3200.
    if (a.strand == 'f' && a.len1 >= 300 && a.q1 < 3200 && a.q2 > 650) ribosomal = true;
  }
  EXPECT_GE(longest, 500);
  EXPECT_TRUE(ribosomal) << r.out;
}

}  // namespace

namespace {

// A pattern of 16 '@' or more: the two-base words of a pair of bases take every key, so
// leaving them all out would leave nothing to find.
TEST(SeedPatterns, HeavyTransitionPatternsFindTheMitochondrialAlignment) {
  // The lengths lie on both sides of the limit of 16, and the last pattern adds a '#' in front of
  // 16 '@'.
  for (const std::string& pattern : {std::string(15, '@'), std::string(16, '@'),
                                     std::string(20, '@'), "#" + std::string(16, '@')}) {
    const run_result r = velk({"-q", "-d", "3", "-p", pattern, VELK_TEST_DATA "/MT-human.fa",
                               VELK_TEST_DATA "/MT-orang.fa"});
    ASSERT_EQ(r.status, 0) << pattern << "\n" << r.err;
    long longest = 0;
    for (const light_record& a : light_records(r.out)) longest = std::max(longest, a.len1);
    // The human mitochondrial genome has about 16,600 bases, so one alignment must span nearly all
    // of it; a chain of separate fragments does not pass.
    EXPECT_GE(longest, 15000) << pattern << "\n" << r.out;
  }
}

TEST(PlantedSimilarity, EveryModeMatchesItsRecordedOutput) {
  for (int mode = 0; mode <= 5; ++mode) {
    const std::string name = "planted_mode" + std::to_string(mode) + ".out";
    // Bare file names, with the data directory as the last argument, keep the command line free of
    // paths that depend on where the sources lie.
    const run_result r = run_program(
        VELK_BINARY, {"-d", std::to_string(mode), "planted_query.fa", "planted_subject.fa"},
        VELK_TEST_DATA);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, velk_test::read_file(VELK_TEST_DATA "/../cli/expected/" + name)) << name;
  }
}

// The standard forms (-F with modes 2, 4 and 5) and the PAF and MAF modes.
TEST(PlantedSimilarity, EveryStandardFormatMatchesItsRecordedOutput) {
  const std::vector<std::vector<std::string>> runs = {
      {"-F", "-d", "2"}, {"-F", "-d", "4"}, {"-F", "-d", "5"}, {"-d", "6"}, {"-d", "7"}};
  // Taken by value because the file names are appended to args in the body.
  for (std::vector<std::string> args : runs) {
    // Read before the insertion below, after which args.back() would be the subject file.
    const std::string mode = args.back();
    // So -F -d 4 is compared with planted_standard_mode4.out, and -d 6 with planted_mode6.out.
    const std::string name =
        (args[0] == "-F" ? "planted_standard_mode" : "planted_mode") + mode + ".out";
    args.insert(args.end(), {"planted_query.fa", "planted_subject.fa"});
    const run_result r = run_program(VELK_BINARY, args, VELK_TEST_DATA);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, velk_test::read_file(VELK_TEST_DATA "/../cli/expected/" + name)) << name;
  }
  // -F leaves the modes without a standard form as they are, but for the ids.
  for (const std::string mode : {"0", "3"}) {
    EXPECT_EQ(velk({"-F", "-d", mode, kQuery, kSubject}).out,
              velk({"-d", mode, kQuery, kSubject}).out)
        << mode;
  }
}

// The ids are the headers' first words: `>MT_orang co:Z:comment` is MT_orang.
TEST(StandardFormats, NameRecordsByTheFirstWordOfTheirHeader) {
  const std::string orang = VELK_TEST_DATA "/MT-orang.fa";
  const std::string human = VELK_TEST_DATA "/MT-human.fa";
  const run_result plain = velk({"-d", "2", orang, human});
  // Without -F the whole header is the name, its space printed as an underscore.
  EXPECT_NE(plain.out.find("\nMT_orang_co:Z:comment\tMT_human\t"), std::string::npos) << plain.out;
  for (const std::string mode : {"2", "4", "5", "6"}) {
    const run_result r = velk({"-F", "-d", mode, orang, human});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("co:Z:comment"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MT_orang\t"), std::string::npos) << r.out;
  }
  // Mode 7 uses the first word even without -F.
  EXPECT_NE(velk({"-d", "7", orang, human}).out.find("\ns MT_orang "), std::string::npos);
}

TEST(OutputFile, TheOptionWritesTheAlignmentsThereAndNothingToStandardOutput) {
  // The output file already exists, empty, when the program starts.
  const std::string path = velk_test::write_temp_file("", ".out");
  const run_result r = run_program(VELK_BINARY, {"-d", "3", "-o", path, kQuery, kSubject});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(velk_test::read_file(path),
            run_program(VELK_BINARY, {"-d", "3", kQuery, kSubject}).out);
}

TEST(OutputLimit, PrintsAtMostTheGivenNumberOfAlignments) {
  const run_result r = run_program(VELK_BINARY, {"-d", "0", "-O", "1", kQuery, kSubject});
  EXPECT_EQ(lines(r.out).size(), 1u);
  // The limit must keep the first alignment of the unlimited run, not just any one.
  EXPECT_EQ(lines(r.out)[0], lines(run_program(VELK_BINARY, {"-d", "0", kQuery, kSubject}).out)[0]);
}

}  // namespace

namespace {

TEST(OutputFile, AFailedWriteIsAnErrorNotASuccess) {
  // On Linux /dev/full opens normally but fails writes with ENOSPC, so the error appears only when
  // output is written or flushed, not when the file is opened.
  const run_result r = run_program(VELK_BINARY, {"-d", "1", "-o", "/dev/full", kQuery, kSubject});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("* Error : unable to write the alignments: No space left on device \n"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(Strands, EachStrandModeReportsOnlyItsStrands) {
  struct strand_case {
    std::string mode;
    bool forward, reverse;
  };
  // Absence is tested as well as presence, which works because the planted pair has a hit on each
  // strand.
  for (const strand_case& c : {strand_case{"0", true, false}, strand_case{"1", false, true},
                               strand_case{"2", true, true}}) {
    bool seen_f = false, seen_r = false;
    for (const light_record& a :
         light_records(run_program(VELK_BINARY, {"-d", "3", "-r", c.mode, kQuery, kSubject}).out)) {
      (a.strand == 'f' ? seen_f : seen_r) = true;
    }
    EXPECT_EQ(seen_f, c.forward) << c.mode;
    EXPECT_EQ(seen_r, c.reverse) << c.mode;
  }
}

TEST(LowercaseMasking, SoftMaskedCopyTakesNoPartInSeedsWithDashL) {
  // The forward copy (query 401..1400) is in lowercase in this query file.
  const std::string masked = VELK_TEST_DATA "/planted_query_masked.fa";
  // Runs the masked query with the given options and tells whether a single forward record covers
  // at least query 450..1350; shorter pieces of the copy do not count.
  auto finds_forward_copy = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "3", masked, kSubject});
    for (const light_record& a : light_records(run_program(VELK_BINARY, args).out)) {
      if (a.strand == 'f' && a.q1 <= 450 && a.q2 >= 1350) return true;
    }
    return false;
  };
  // The control run: the copy is found in lowercase without -l, so its loss in the next check is
  // due to the option.
  EXPECT_TRUE(finds_forward_copy({}));
  EXPECT_FALSE(finds_forward_copy({"-l"}));
}

}  // namespace
