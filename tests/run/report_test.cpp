/*
 * Checks the text print_report writes to stderr at the end of a run, for parameters and counts
 * fixed by hand. The fixture fills the global parameters, seeds and base frequencies, describes
 * two inputs and moves four sets of counts into two blocks, a forward and a reverse set in each.
 * The tests then compare the captured text with the constants below, look for pieces of it, or
 * read the blocks directly. Changes to the inputs have to come before report(), which prints
 * through pointers and globals as they stand at the call.
 */
#include "run/report.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "seed/pattern.h"
#include "stats/karlin.h"
#include "support/clean_state.h"

namespace velk {
namespace {

class RunReport : public velk_test::clean_state {
 protected:
  void SetUp() override {
    // Goes first, so that nothing the base sets up can overwrite the values below.
    clean_state::SetUp();
    mutable_params().gv_lambda = 0.177582;
    mutable_params().gv_K = 0.162138;
    mutable_params().gv_rho = 37;
    mutable_params().gv_delta = 4;
    // Weights and spans are written by hand here and must fit the motifs: ##-#@ has three # of two
    // bits and one @ of one bit, 7 in all, over 5 places counting the joker.
    gv_seeds = seed_patterns{};
    gv_seeds.count = 2;
    gv_seeds.gp_motif[0] = "##-#@";
    gv_seeds.weight[0] = 7;
    gv_seeds.span[0] = 5;
    gv_seeds.gp_motif[1] = "###--#";
    gv_seeds.weight[1] = 8;
    gv_seeds.span[1] = 6;
    // The report prints the table as it is at the end of the run, not the costs.
    mutable_params().score_table[3][3] = 7;

    first.filename = "q.fa";
    first.nbchunks = 2;
    first.size = 30;
    first.chunksize = {10, 20};
    second.filename = "s.fa";
    second.nbchunks = 1;
    second.size = 50;
    second.chunksize = {50};
    // Row 0 belongs to the first input, row 1 to the second. The two middle columns make up the GC
    // share in the header: 0.2 + 0.2 gives 40.00%, 0.3125 + 0.3125 gives 62.50%.
    const double freqs[2][4] = {{0.3, 0.2, 0.2, 0.3}, {0.1875, 0.3125, 0.3125, 0.1875}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) mutable_statistics().nucleotide_frequencies[r][c] = freqs[r][c];

    feature& f0 = features[0];
    f0.nb_keys_removed = 3;
    f0.nb_single_hits = 1234;
    f0.nb_single_hit_tests = 55;
    f0.nb_single_hit_extensions = 44;
    f0.nb_chains_built = 100;
    f0.nb_align_tested = 90;
    f0.nb_align_detected = 12;
    f0.nb_grouping_tests = 30;
    f0.nb_align_linked = 2;
    f0.nb_align_postprocessed = 10;
    // Times are in microseconds: the 2500000 of the next line prints as 2.50s.
    f0.time_preproc = 1000000;
    f0.time_chain = 2500000;
    f0.time_align = 500000;
    feature& f1 = features[1];
    f1.nb_single_hits = 66;
    f1.nb_single_hit_tests = 5;
    f1.nb_chains_built = 7;
    f1.nb_align_detected = 1;
    f1.time_chain = 1000000;
    f1.time_postproc = 1000000;
    features[3].nb_single_hits = 9;
    features[2].time_align = 250000;

    in.first = &first;
    in.second = &second;
    in.two_files = true;
    blocks.resize(2);
    move_counts(features[0], blocks[0].forward);
    move_counts(features[1], blocks[0].reverse);
    move_counts(features[2], blocks[1].forward);
    move_counts(features[3], blocks[1].reverse);
    in.blocks = &blocks;
    // Has no effect until gv_selected_chunk names a chunk: TwoFilesAllChunks leaves that alone and
    // expects both blocks.
    in.selected_block = 0;
    in.real_time = 12;
  }

  std::string report() {
    // gtest allows one stderr capture at a time, so it is opened and closed within this call.
    testing::internal::CaptureStderr();
    print_report(in);
    return testing::internal::GetCapturedStderr();
  }

  sequence_set first, second;
  feature features[4];
  std::vector<report_block> blocks;
  report_inputs in{};
};

// Compared byte for byte, so the uneven spacing counts: the second line has no comma after the
// name and two blanks before GC.
const char* const kHeadTwoFiles =
    "\n"
    "-------------------------------------------------------------------------------\n"
    "  first DNA file : \"q.fa\", 2 chunk(s), (overall size : 30 bp, GC: 40.00%)\n"
    "  second DNA file : \"s.fa\"  1 chunk(s), (overall size : 50 bp,  GC: 62.50%)\n\n";

// The seeds and the last 7 of the matrix come from the fixture. It sets no costs, x-drop or rates,
// so a change to their defaults shows up here.
const char* const kParameters =
    "* Parameters\n"
    "  seed[0]: pattern = \"##-#@\", weight = 7 bits, span = 5 bases\n"
    "  seed[1]: pattern = \"###--#\", weight = 8 bits, span = 6 bases\n"
    " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n"
    "\t 5,-4,-3,-4\n"
    "\t-4, 5,-4,-3\n"
    "\t-3,-4, 5,-4\n"
    "\t-4,-3,-4, 7\n"
    "  gap costs (open,extend) = -16,-4\n"
    "  x-drop cost = 25\n"
    "  mutation rate = 25%\n"
    "  indels rate = 8%\n"
    "  tolerance  = 5%\n";

const char* const kStatistics =
    "* Statistical parameters\n"
    "  lambda = 0.177582\n"
    "  K      = 0.162138\n"
    "  rho    = 37\n"
    "  delta  = 4\n";

const char* const kWorker0 =
    "  ----\n"
    "  # keys removed     =   f:        3   r:        0   total:        3 \n"
    "  -\n"
    "  # single hit       =   f:     1234   r:       66   total:     1300 \n"
    "  # chains built     =   f:      100   r:        7   total:      107 \n"
    "  # align. tested    =   f:       90   r:        0   total:       90 \n"
    "  # align. detected  =   f:       12   r:        1   total:       13 \n"
    "  -\n"
    "  # grouping tests   =   f:       30   r:        0   total:       30 \n"
    "  # align. linked    =   f:        2   r:        0   total:        2 \n"
    "  # align. postpros  =   f:       10   r:        0   total:       10 \n"
    "  ----\n"
    "  pre-proc. cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [16%]\n"
    "  chain.(+) cpu-time =   f:    2.50s   r:    1.00s   total:    3.50s [58%]\n"
    "  align.(-) cpu-time =   f:    0.50s   r:    0.00s   total:    0.50s [8%]\n"
    "  post-pro. cpu-time =   f:    0.00s   r:    1.00s   total:    1.00s [16%]\n";

const char* const kWorker1 =
    "  ----\n"
    "  # keys removed     =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # single hit       =   f:        0   r:        9   total:        9 \n"
    "  # chains built     =   f:        0   r:        0   total:        0 \n"
    "  # align. tested    =   f:        0   r:        0   total:        0 \n"
    "  # align. detected  =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # grouping tests   =   f:        0   r:        0   total:        0 \n"
    "  # align. linked    =   f:        0   r:        0   total:        0 \n"
    "  # align. postpros  =   f:        0   r:        0   total:        0 \n"
    "  ----\n"
    "  pre-proc. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  chain.(+) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  align.(-) cpu-time =   f:    0.25s   r:    0.00s   total:    0.25s [99%]\n"
    "  post-pro. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";

TEST_F(RunReport, TwoFilesAllChunks) {
  EXPECT_EQ(report(), std::string(kHeadTwoFiles) + kParameters + kStatistics + kWorker0 + kWorker1 +
                          "     real-time spent = 12s\n");
}

TEST_F(RunReport, OneFileHeaderAndThirtyTwoBitRealTime) {
  in.two_files = false;
  in.second = &first;
  // Only the low 32 bits of the seconds are printed, so 2^32 + 7 comes out as 7.
  in.real_time = (int64_t{1} << 32) + 7;
  EXPECT_EQ(report(), std::string("\n") +
                          "-------------------------------------------------------------------"
                          "------------\n"
                          "  DNA file : \"q.fa\", 2 chunk(s), (overall size : 30 bp, GC: "
                          "40.00%)\n" +
                          kParameters + kStatistics + kWorker0 + kWorker1 +
                          "     real-time spent = 7s\n");
}

TEST_F(RunReport, SelectedChunkShowsItsSizeAndOnlyItsWorker) {
  // The chunk number counts from 1 and the block index from 0: chunk 2 is chunksize[1], 20 bp,
  // with its counts in blocks[1]. The GC share shown is still that of the whole input.
  mutable_params().gv_selected_chunk = 2;
  in.selected_block = 1;
  const std::string text = report();
  EXPECT_NE(text.find("  first DNA file : \"q.fa\", 2 chunk(s), selected chunk: 2 (size : 20 bp, "
                      "GC: 40.00%)\n  second DNA file : "),
            std::string::npos);
  // The statistics must run straight into worker 1, with no other block between them.
  EXPECT_NE(text.find(std::string(kStatistics) + kWorker1 + "     real-time spent = 12s\n"),
            std::string::npos);
  EXPECT_EQ(text.find("f:     1234"), std::string::npos);
}

TEST_F(RunReport, MovedCountsAddUpOverChunksAndLeaveTheFeatureCleared) {
  EXPECT_EQ(features[0].nb_single_hits, 0);
  EXPECT_EQ(features[0].time_chain, 0);
  // A second chunk of the same block adds to what the first left there.
  features[0].nb_single_hits = 6;
  features[0].nb_align_linked = 1;
  features[0].time_postproc = 2000000;
  move_counts(features[0], blocks[0].forward);
  // Sums, 1234 + 6 and 2 + 1, where a plain copy would leave 6 and 1.
  EXPECT_EQ(blocks[0].forward.nb_single_hits, 1240);
  EXPECT_EQ(blocks[0].forward.nb_align_linked, 3);
  EXPECT_EQ(blocks[0].forward.time_postproc, 2000000);
  EXPECT_EQ(features[0].nb_single_hits, 0);
  EXPECT_EQ(features[0].time_postproc, 0);
}

TEST_F(RunReport, SingleHitCriterionAddsItsLinesAndLabel) {
  mutable_params().gv_hit_criterion = 1;
  const std::string text = report();
  // The two extra lines stand between single hits and chains. SetUp fills their counts for all
  // tests, but kWorker0 shows that the default criterion leaves them out.
  EXPECT_NE(text.find("  # single hit       =   f:     1234   r:       66   total:     1300 \n"
                      "  # single hit tests =   f:       55   r:        5   total:       60 \n"
                      "  # single hit ext.s =   f:       44   r:        0   total:       44 \n"
                      "  # chains built     =   f:      100"),
            std::string::npos);
  EXPECT_NE(
      text.find("  ch./h.(+) cpu-time =   f:    2.50s   r:    1.00s   total:    3.50s [58%]\n"),
      std::string::npos);
  EXPECT_EQ(text.find("chain.(+)"), std::string::npos);
}

}  // namespace
}  // namespace velk
