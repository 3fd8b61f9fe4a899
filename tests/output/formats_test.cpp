/*
 * Compares the exact text that print_alignments writes in each display mode, in the program's own
 * layouts and in the standard ones. The fixture builds two small sequence sets and three alignment
 * records with hand-set counters, links the chosen records into a list, and reads back what
 * reached a temporary stream. Many expected lines depend on the scoring constants, the set sizes
 * and the codes placed at the interval edges, so a change to the fixture alters several tests at
 * once.
 */
#include "output/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "output/standard_formats.h"
#include "support/clean_state.h"

namespace velk {
namespace {

// Codes used to fill the test sequences.
constexpr uint8_t A = 0, C = 1, N = 6, a = 16, g = 18, n = 22;

// Query set: chunk "q0" of 100 bases, then chunk "q1" of 20 bases; subject set: "s0" of 200.
class OutputFormats : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    // With these constants a score of 40 gives (0.177582 * 40 - ln 0.162138) / ln 2 = 12.87 bits,
    // and over 120 by 200 bases an E-value of 24000 / 2^12.8726 = 3.20.
    mutable_params().gv_lambda = 0.177582;
    mutable_params().gv_K = 0.162138;
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    mutable_params().gv_output = out;

    first.size = 120;
    first.nbchunks = 2;
    first.chunkname = {"q0", "q1"};
    first.chunksize = {100, 20};
    first.chunkstart = {0, 100};
    first.data.assign(120, A);
    // Lowercase codes are the uppercase ones plus 16. The n at index 10 lies just past the forward
    // record's interval [0, 10), so a count that runs one base too far shows up.
    const uint8_t head[] = {a, a, a, C, N, C, n, C, C, C, n};
    for (int i = 0; i < 11; ++i) first.data[i] = head[i];
    first.data[109] = n;
    for (int i = 110; i < 120; ++i) first.data[i] = g;
    first.data_rev.assign(120, A);
    first.data_rev[5] = N;
    first.data_rev[10] = n;

    second.size = 200;
    second.nbchunks = 1;
    second.chunkname = {"s0"};
    second.chunksize = {200};
    second.chunkstart = {0};
    second.data.assign(200, C);

    // Each record is anchored by one tuple (end, diag, size) on the second sequence.
    fwd = record(0, 0, 10, 20, 30, 40);
    // The diagonal is subject minus query position, so end 30, diagonal 20 and size 10 cover
    // subject 20 to 30 and query 0 to 10.
    fwd_tuple = tuple{nullptr, 30, 20, 10};
    fwd.tuples = &fwd_tuple;
    fwd.ts = 1;
    fwd.tv = 1;
    fwd.triplet_mutations[0] = 1;
    fwd.triplet_mutations[1] = 1;
    fwd.entropy = 1.5f;

    rev = record(0, 0, 10, 50, 61, 30);
    // Covers subject 51 to 61 only. The record starts at 50, and that base without a query partner
    // is the single gap counted in the fields below.
    rev_tuple = tuple{nullptr, 61, 51, 10};
    rev.tuples = &rev_tuple;
    rev.reverse = 1;
    rev.tv = 1;
    rev.indels = 1;
    rev.s_gaps = 1;
    rev.s_gap_opens = 1;
    rev.triplet_mutations[0] = 2;
    rev.triplet_mutations[2] = 1;
    rev.entropy = 1.25f;

    // Ends at the last base of the last query chunk.
    last = record(1, 10, 20, 0, 10, 40);
    last_tuple = tuple{nullptr, 10, -10, 10};
    last.tuples = &last_tuple;
  }

  void TearDown() override {
    // Cleared before the close, so that the parameters don't keep a pointer to a closed stream.
    mutable_params().gv_output = nullptr;
    std::fclose(out);
    clean_state::TearDown();
  }

  static MA record(int64_t q_chunk, int64_t q_start, int64_t q_end, int64_t s_start, int64_t s_end,
                   int64_t score) {
    MA m{};
    m.q_chunk = q_chunk;
    m.q_start = q_start;
    m.q_end = q_end;
    m.s_start = s_start;
    m.s_end = s_end;
    m.score = score;
    return m;
  }

  // Links the records in order and prints them in `mode`; returns what reached the stream.
  std::string print(int64_t mode, std::vector<MA*> list) {
    mutable_params().gv_display_mode = mode;
    // Each call rewrites the links, so records can be reused in another order. One record can't
    // stand twice in a list, as its single `next` would be overwritten.
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
    }
    const long start = std::ftell(out);
    print_alignments(list.empty() ? nullptr : list[0], first, second);
    std::fflush(out);
    const long end = std::ftell(out);
    std::string text(static_cast<std::size_t>(end - start), '\0');
    // The stream grows over the calls of a test, and the two offsets cut out this call's bytes.
    // Switching between writing and reading needs a flush or a seek, and the seek back to the end
    // lets the next call append.
    std::fseek(out, start, SEEK_SET);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fseek(out, end, SEEK_SET);
    return text;
  }

  FILE* out = nullptr;
  sequence_set first, second;
  MA fwd{}, rev{}, last{};
  tuple fwd_tuple{}, rev_tuple{}, last_tuple{};
};

const char* const kHeader2 =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. "
    "start, q. end, s. start, s. end, e-value, bit score\n";
const char* const kHeader3 =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
const char* const kHeader4 =
    "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";
const char* const kTrackQ0 = "track name=\"q0\" description=\"empty\"\n";

struct mode_case {
  int64_t mode;
  bool reverse;
  std::string expected;
};

TEST_F(OutputFormats, EachModeOnBothStrands) {
  // Modes 0 to 3 count positions from 1 with both ends included, modes 4 and 5 from 0 with the end
  // excluded. On the reverse strand, query [0, 10) of the 100-base chunk is [90, 100) of the
  // forward one. Identity is what mismatches and gaps leave of the length: 8 / 10 = 80.00 and (11
  // - 1 - 1) / 11 = 81.82. The triplet probability is multinomial with three equal chances: 2 / 9
  // = 0.222 for 1, 1, 0 and 3 / 27 = 0.111 for 2, 0, 1.
  const std::vector<mode_case> cases = {
      {0, false, "*(1-10)(21-30) Ev: 3.20023 s: 10/10 f\n"},
      {0, true, "*(100-91)(51-61) Ev: 18.8977 s: 10/11 r\n"},
      {1, false,
       "*(1-10)(21-30) Ev: 3.20023 s: 10/10 f\n"
       "* \"q0\" (100 bp) / \"s0\" (200 bp)\n"
       "* score = 40 : bitscore = 12.87\n"
       "* mutations per triplet 1, 1, 0 (2.22e-01) | ts : 1 tv : 1 | entropy : 1.5\n\n"
       // The marks 10 and 30 would run past the last column: cut with the blank before them.
       "        \naaaCNCnCCC\n...|.|.|||\nCCCCCCCCCC\n        \n\n"},
      {1, true,
       "*(100-91)(51-61) Ev: 18.8977 s: 10/11 r\n"
       "* \"q0\" (100 bp) / \"s0\" (200 bp)\n"
       "* score = 30 : bitscore = 10.31\n"
       "* mutations per triplet 2, 0, 1 (1.11e-01) | ts : 0 tv : 1 | entropy : 1.25\n\n"
       // Reverse strand: the first sequence is numbered on the forward chunk, downwards.
       "|100      \nAAAAANAAAA\n..........\nCCCCCCCCCC\n       \n\n"},
      {2, false, std::string(kHeader2) + "q0\ts0\t80.00\t10\t2\t0\t1\t10\t21\t30\t3.2\t12.9\n"},
      {2, true, std::string(kHeader2) + "q0\ts0\t81.82\t11\t1\t1\t91\t100\t61\t51\t19\t10.3\n"},
      {3, false, std::string(kHeader3) + "1\t10\t21\t30\t10\t10\tf\t12.8726\t3.20023\n"},
      {3, true, std::string(kHeader3) + "91\t100\t51\t61\t10\t11\tr\t10.3106\t18.8977\n"},
      {4, false, std::string(kHeader4) + kTrackQ0 + "q0\t0\t10\t+\t20\t30\t12.9\t3.2\t80.00\n"},
      {4, true, std::string(kHeader4) + kTrackQ0 + "q0\t90\t100\t-\t50\t61\t10.3\t19\t81.82\n"},
      {5, false,
       std::string(kTrackQ0) +
           "8\t2\t4\t2\t0\t0\t0\t0\t+\tq0\t120\t0\t10\ts0\t200\t20\t30\t1\t10,\t0,\t20,\n"},
      {5, true,
       std::string(kTrackQ0) +
           "9\t1\t0\t1\t1\t1\t0\t0\t-\tq0\t120\t90\t100\ts0\t200\t50\t61\t1\t10,\t0,\t50,\n"},
  };
  // In mode 5 the third and fourth columns count the lowercase and the N codes of the query
  // interval: a, a, a, n make 4, and N, n make 2.
  for (const mode_case& c : cases) {
    EXPECT_EQ(print(c.mode, {c.reverse ? &rev : &fwd}), c.expected)
        << "mode " << c.mode << (c.reverse ? " reverse" : " forward");
  }
}

TEST_F(OutputFormats, EmptyListPrintsOnlyTheHeader) {
  const std::vector<std::string> expected = {"", "", kHeader2, kHeader3, kHeader4, ""};
  for (int64_t mode = 0; mode < 6; ++mode) {
    EXPECT_EQ(print(mode, {}), expected[mode]) << "mode " << mode;
  }
}

TEST_F(OutputFormats, OutputLimitStopsTheList) {
  mutable_params().gv_output_limit = 1;
  EXPECT_EQ(print(0, {&fwd, &rev, &last}), "*(1-10)(21-30) Ev: 3.20023 s: 10/10 f\n");
}

TEST_F(OutputFormats, TrackLineBeforeEachChangeOfQueryChunk) {
  // A copy, since listing fwd itself again would reset its `next` and end the list there. The
  // query returns to q0 after q1, so the q0 track line must appear a second time.
  MA again = fwd;
  EXPECT_EQ(print(4, {&fwd, &rev, &last, &again}), std::string(kHeader4) + kTrackQ0 +
                                                       "q0\t0\t10\t+\t20\t30\t12.9\t3.2\t80.00\n"
                                                       "q0\t90\t100\t-\t50\t61\t10.3\t19\t81.82\n"
                                                       "track name=\"q1\" description=\"empty\"\n"
                                                       "q1\t10\t20\t+\t0\t10\t12.9\t3.2\t100.00\n" +
                                                       kTrackQ0 +
                                                       "q0\t0\t10\t+\t20\t30\t12.9\t3.2\t80.00\n");
  // PSL: the last chunk's interval counts its own ten lowercase codes and not the n before it.
  EXPECT_EQ(print(5, {&last, &fwd}),
            "track name=\"q1\" description=\"empty\"\n"
            "10\t0\t10\t0\t0\t0\t0\t0\t+\tq1\t120\t10\t20\ts0\t200\t0\t10\t1\t10,\t10,\t0,\n" +
                std::string(kTrackQ0) +
                "8\t2\t4\t2\t0\t0\t0\t0\t+\tq0\t120\t0\t10\ts0\t200\t20\t30\t1\t10,\t0,\t20,\n");
}

TEST_F(OutputFormats, SelectedChunkUsesTheChunkLength) {
  // The selection counts from 1. The chunk's 100 bases replace the set's 120, so the E-value is
  // 3.20023 * 100 / 120 = 2.66686 and the PSL query size becomes 100.
  mutable_params().gv_selected_chunk = 1;
  EXPECT_EQ(print(0, {&fwd}), "*(1-10)(21-30) Ev: 2.66686 s: 10/10 f\n");
  EXPECT_EQ(print(5, {&fwd}),
            std::string(kTrackQ0) +
                "8\t2\t4\t2\t0\t0\t0\t0\t+\tq0\t100\t0\t10\ts0\t200\t20\t30\t1\t10,\t0,\t20,\n");
}

TEST_F(OutputFormats, EmptyAlignmentHasZeroIdentity) {
  // The length is zero, so there is nothing to divide by and the identity has to be printed as
  // 0.00.
  MA empty = record(0, 5, 5, 5, 5, 40);
  EXPECT_EQ(print(4, {&empty}),
            std::string(kHeader4) + kTrackQ0 + "q0\t5\t5\t+\t5\t5\t12.9\t3.2\t0.00\n");
}

TEST_F(OutputFormats, TripletProbabilityOfManyMutations) {
  // These add up to 1000, and 1000! is far beyond the range of a double, so plain factorials can't
  // give this result. No mutations at all give 1.
  fwd.triplet_mutations[0] = 400;
  fwd.triplet_mutations[1] = 300;
  fwd.triplet_mutations[2] = 300;
  EXPECT_NE(print(1, {&fwd}).find("* mutations per triplet 400, 300, 300 (5.07e-08) |"),
            std::string::npos);
  fwd.triplet_mutations[0] = fwd.triplet_mutations[1] = fwd.triplet_mutations[2] = 0;
  EXPECT_NE(print(1, {&fwd}).find("* mutations per triplet 0, 0, 0 (1.00e+00) |"),
            std::string::npos);
}

// Under -F and in modes 6 and 7 the records are named by id: "q0" for the header "q0 desc".
// The counts come from the columns: the forward record pairs aaaCNCnCCC with ten C's.
TEST_F(OutputFormats, StandardModesOnBothStrands) {
  first.chunkname[0] = "q0_desc";
  // The first two characters of "q0_desc" form the id. The subject set has no id lengths, and its
  // name is printed whole.
  first.chunkid_length = {2, 2};
  mutable_params().gv_standard = true;
  // The reverse record without its uncovered subject base: ten A/N against ten C's.
  rev.s_start = 51;
  rev.indels = rev.s_gaps = rev.s_gap_opens = 0;
  const std::string maf_header = "##maf version=1 scoring=velk\n\n";
  // Modes 2 and 4 take the identity from the record's ts and tv, 2 of 10 and so 80.000. Modes 5
  // and 6 compare the columns: five C pairs match, three a's and two N's don't, hence 5, 3, 0, 2
  // and NM:i:5. The query size is the chunk's 100 even with no chunk selected. Mode 4 adds the bit
  // score as a whole number, 12.9 giving 13. In mode 7 a minus-strand start counts on the reversed
  // chunk, so it is 0 and not 90.
  const std::vector<mode_case> cases = {
      {2, false, "q0\ts0\t80.000\t10\t2\t0\t1\t10\t21\t30\t3.2\t12.9\n"},
      {2, true, "q0\ts0\t90.000\t10\t1\t0\t91\t100\t61\t52\t19\t10.3\n"},
      {4, false, "q0\t0\t10\ts0\t13\t+\t20\t30\t12.9\t3.2\t80.000\n"},
      {4, true, "q0\t90\t100\ts0\t10\t-\t51\t61\t10.3\t19\t90.000\n"},
      // matches, misMatches, repMatches, nCount: the three a's are mismatches, not repeats.
      {5, false, "5\t3\t0\t2\t0\t0\t0\t0\t+\tq0\t100\t0\t10\ts0\t200\t20\t30\t1\t10,\t0,\t20,\n"},
      // qStarts on the reverse-complemented query; qStart and qEnd on the forward one.
      {5, true, "0\t9\t0\t1\t0\t0\t0\t0\t-\tq0\t100\t90\t100\ts0\t200\t51\t61\t1\t10,\t0,\t51,\n"},
      {6, false,
       "q0\t100\t0\t10\t+\ts0\t200\t20\t30\t5\t10\t255\tNM:i:5\tAS:i:40\tZE:f:3.20023\t"
       "cg:Z:10M\n"},
      {6, true,
       "q0\t100\t90\t100\t-\ts0\t200\t51\t61\t0\t10\t255\tNM:i:10\tAS:i:30\tZE:f:18.8977\t"
       "cg:Z:10M\n"},
      {7, false,
       maf_header + "a score=40\ns q0  0 10 + 100 aaaCNCnCCC\ns s0 20 10 + 200 CCCCCCCCCC\n\n"},
      {7, true,
       maf_header + "a score=30\ns q0  0 10 - 100 AAAAANAAAA\ns s0 51 10 + 200 CCCCCCCCCC\n\n"},
  };
  for (const mode_case& c : cases) {
    EXPECT_EQ(print(c.mode, {c.reverse ? &rev : &fwd}), c.expected)
        << "mode " << c.mode << (c.reverse ? " reverse" : " forward");
  }
  EXPECT_NE(print(1, {&fwd}).find("* \"q0\" (100 bp) / \"s0\" (200 bp)\n"), std::string::npos);
}

TEST_F(OutputFormats, StandardModesPrintNoHeaderNorTrackLine) {
  mutable_params().gv_standard = true;
  // The light tabular mode has no standard form and keeps its header.
  const std::vector<std::string> expected = {"", "", "", kHeader3,
                                             "", "", "", "##maf version=1 scoring=velk\n\n"};
  for (int64_t mode = 0; mode < 8; ++mode) {
    EXPECT_EQ(print(mode, {}), expected[mode]) << "mode " << mode;
  }
  EXPECT_EQ(print(4, {&fwd, &last}),
            "q0\t0\t10\ts0\t13\t+\t20\t30\t12.9\t3.2\t80.000\n"
            "q1\t10\t20\ts0\t13\t+\t0\t10\t12.9\t3.2\t100.000\n");
}

// A gap in each sequence: one pair run, a first-sequence base against a gap, then a
// second-sequence base against a gap, then pairs (ACGTAC / ACG-TAC against ACGTTAC).
TEST_F(OutputFormats, GapsInTheStandardModes) {
  mutable_params().gv_delta = 3;
  const uint8_t q[] = {0, 1, 2, 3, 0, 1, 0, 1, 2, 3};     // ACGTACACGT
  const uint8_t s[] = {0, 1, 2, 3, 3, 0, 1, 0, 1, 2, 3};  // ACGTTACACGT
  for (int i = 0; i < 10; ++i) first.data[i] = q[i];
  for (int i = 0; i < 11; ++i) second.data[i] = s[i];
  MA gapped = record(0, 0, 10, 0, 11, 40);
  tuple t2{nullptr, 11, 1, 6};  // q 4..10 against s 5..11
  tuple t1{&t2, 4, 0, 4};       // q 0..4 against s 0..4
  gapped.tuples = &t1;
  gapped.indels = 1;
  gapped.q_gaps = 1;
  gapped.q_gap_opens = 1;
  mutable_params().gv_standard = true;
  // Between the two tuples subject base 4 faces no query base. That is one subject insert here, 1D
  // in the CIGAR string and a dash in the query row of the MAF block. Ten pairs in 11 columns make
  // the identity 90.909.
  EXPECT_EQ(print(5, {&gapped}),
            "10\t0\t0\t0\t0\t0\t1\t1\t+\tq0\t100\t0\t10\ts0\t200\t0\t11\t2\t4,6,\t0,4,\t0,5,\n");
  const std::string paf = print(6, {&gapped});
  EXPECT_NE(paf.find("\t10\t11\t255\tNM:i:1\t"), std::string::npos) << paf;
  EXPECT_NE(paf.find("\tcg:Z:4M1D6M\n"), std::string::npos) << paf;
  EXPECT_NE(print(7, {&gapped}).find("ACGT-ACACGT\ns s0 0 11 + 200 ACGTTACACGT\n"),
            std::string::npos);
  const std::string blast = "q0\ts0\t90.909\t11\t0\t1\t1\t10\t1\t11\t";
  EXPECT_EQ(print(2, {&gapped}).substr(0, blast.size()), blast);
}

struct number_case {
  double value;
  const char* evalue;
  const char* bit_score;
};

TEST(BlastNumbers, EValuesAndBitScoresAsBlastPrintsThem) {
  // Each value goes to both functions as a bare number, with no scoring constants involved.
  // E-values lose decimals as they grow but are still rounded, 673.9 giving 674. 7.25 is an exact
  // tie in binary and goes to the even digit, 7.2.
  const std::vector<number_case> cases = {
      {0.0, "0.0", "0.0"},
      {1e-200, "0.0", "0.0"},
      {3.4e-120, "3e-120", "0.0"},
      {2.6e-50, "3e-50", "0.0"},
      {0.00123, "0.001", "0.0"},
      {0.0456, "0.046", "0.0"},
      {0.5, "0.50", "0.5"},
      {7.25, "7.2", "7.2"},
      {9.96, "10.0", "10.0"},
      {18.9, "19", "18.9"},
      // Above 99.9 bits the whole bits are cut, so 99.94 bits print as 99.
      {99.94, "100", "99"},
      {673.9, "674", "673"},
      {95500.7, "95501", "95500"},
      {123456.0, "123456", "1.235e+05"},
  };
  for (const number_case& c : cases) {
    EXPECT_EQ(blast_evalue_text(c.value), c.evalue) << c.value;
    EXPECT_EQ(blast_bit_score_text(c.value), c.bit_score) << c.value;
  }
}

}  // namespace
}  // namespace velk
