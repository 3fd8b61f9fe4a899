/*
 * Writes the whole help screen to one stream as a single run of prints, so the order of the
 * statements is the order of the screen. Most of the text is literal. The scoring table, the seed
 * patterns and the figures shown as defaults are read at the moment of the call from
 * kScoringPresets, gv_seeds and params(). An option already stored there before the call therefore
 * shows its new value under "default". Nothing is changed by printing, and control goes back to
 * the caller, which decides whether the process ends.
 */
#include "run/usage.h"

#include <cstdint>

#include "base/parameters.h"
#include "run/presets.h"
#include "seed/pattern.h"

namespace velk {

// The stream stays the caller's: it is written to, but neither flushed nor closed here. Each text
// is itself a printf format, so a percent sign meant for the screen has to be doubled.
void print_usage(FILE* out) {
  // Holds only spaces and a newline, so it shows as a blank line between option groups. It goes
  // through "%s" as data, not as a format.
  const char* separator =
      "                                                                               \n";
  std::fprintf(out, "*  usage:\n");
  std::fprintf(out, "  velk [options] { file.mfas | file1.mfas file2.mfas }\n");
  std::fprintf(out, "      -h       display this Help screen\n");
  std::fprintf(out,
               "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
               "                  1 : Display alignment positions + alignments + stats "
               "(default)\n"
               "                  2 : Display blast-like tabular output\n"
               "                  3 : Display light tabular output (better for "
               "post-processing)\n"
               "                  4 : Display BED file output\n"
               "                  5 : Display PSL file output\n"
               "                  6 : Display PAF file output\n"
               "                  7 : Display MAF file output\n");
  // search_chunk in workers.cpp tests these values by exclusion: the forward strand runs unless
  // the mode is 1, the reverse one unless it is 0, so 2 gives both.
  std::fprintf(out,
               "      -r <int>    0 : process forward (query) strand\n"
               "                  1 : process Reverse complement strand\n"
               "                  2 : process both forward and Reverse complement strands "
               "(default)\n");
  std::fprintf(out, "      -o <str> Output file\n");
  std::fprintf(out, "      -l       mask Lowercase regions (seed algorithm only)\n");
  std::fprintf(out,
               "      -s <int> Sort according to\n"
               "                  0 : alignment scores\n"
               "                  1 : entropy\n"
               "                  2 : mutual information (experimental)\n"
               "                  3 : both entropy and score\n"
               "                  4 : positions on the 1st file\n"
               "                  5 : positions on the 2nd file\n"
               "                  6 : alignment %% id\n"
               "                  7 : 1st file sequence %% id\n"
               "                  8 : 2nd file sequence %% id\n");
  // From here on the number is read as tens plus units: the units keep the criterion of the list
  // above and the tens add an order of the chunks. For example 14 is criterion 4, positions on the
  // 1st file, with first fasta chunks first.
  std::fprintf(out,
               "                  10-18 : (0-8) + sort by first fasta chunks first\n"
               "                  20-28 : (0-8) + sort by second fasta chunks first\n"
               "                  30-38 : (0-8) + sort by both first/second chunks first\n");
  std::fprintf(out,
               "                  40-48 : (10-18) + sort chunk results with (0-8) criterion "
               "(first fasta file)\n"
               "                  50-58 : (20-28) + sort chunk results with (0-8) criterion "
               "(second fasta file)\n"
               "                  60-68 : (30-38) + sort chunk results with (0-8) criterion "
               "(first fasta file)\n"
               "                  70-75 : (30-38) + sort chunk results with (0-8) criterion "
               "(second fasta file)\n"
               "                  80-85 : (30-38) + sort chunk results with (0-8) criterion "
               "(both fasta files)\n");
  std::fprintf(out, "      -v       display the current Version\n");
  std::fprintf(out, "%s", separator);
  std::fprintf(out,
               "      -M <int> select a scoring Matrix (default 3):\n"
               "               [Match,Transversion,Transition],(Gopen,Gext)\n");
  // One row takes two presets, six values each: index, three scores, two gap costs. The scores
  // must be passed as match, transversion, transition, the order announced in the heading above.
  const char* two =
      "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)  %2ld : "
      "[%3ld,%3ld,%3ld],(%3ld,%3ld)\n";
  // Runs for i = 0 and 2, giving the rows 0/1 and 2/3. The bound is a literal, so a preset added
  // to the table does not appear until this code is extended.
  for (int i = 0; i < 4; i += 2) {
    const scoring_preset& a = kScoringPresets[i];
    const scoring_preset& b = kScoringPresets[i + 1];
    // The index is an int while "%2ld" reads a long; without the cast the argument would not match
    // its conversion, which is undefined behaviour in a variadic call.
    std::fprintf(out, two, static_cast<int64_t>(i), a.match, a.transversion, a.transition,
                 a.gap_open, a.gap_extend, static_cast<int64_t>(i + 1), b.match, b.transversion,
                 b.transition, b.gap_open, b.gap_extend);
  }
  // The fifth preset has no partner, so it gets a row of its own with the one-preset half of the
  // format. The table must hold at least five entries.
  const scoring_preset& p4 = kScoringPresets[4];
  std::fprintf(out, "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)\n", int64_t{4}, p4.match,
               p4.transversion, p4.transition, p4.gap_open, p4.gap_extend);
  std::fprintf(out,
               "      -C <int>[,<int>[,<int>[,<int>]]]\n"
               "               reset match/mismatch/transistion/other Costs (penalties)\n"
               "               you can also give the 16 values of matrix (ACGT order)\n");
  std::fprintf(out, "      -G <int>,<int> reset Gap opening/extension penalties\n");
  std::fprintf(out, "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n");
  std::fprintf(out, "      -X <int>  Xdrop threshold score (default %ld)\n", params().gv_xdrop);
  // "%1.2g" keeps two significant digits and drops trailing zeros: 10 prints as 10, 0.001 as
  // 0.001, but 1234 would print as 1.2e+03.
  std::fprintf(out, "      -E <int>  E-value threshold (default %1.2g)\n", params().gv_evalue);
  std::fprintf(out,
               "      -e <real> low complexity filter :\n"
               "                minimal allowed Entropy of trinucleotide distribution\n"
               "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
               params().gv_entropy_min);
  std::fprintf(out, "%s", separator);
  // The limit also acts during the search: the scans count candidates for -O, and those counts can
  // raise the score threshold, as workers.cpp replays for its lanes.
  std::fprintf(out, "      -O <int> limit number of Output alignments (default %ld)\n",
               params().gv_output_limit);
  // A nonzero selection also turns on the grouping, filtering and sorting messages, since
  // progress_message in workers.cpp returns at once while this value is 0.
  std::fprintf(out,
               "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
               "                 * use 0 to select the full first multi-fasta file\n",
               params().gv_selected_chunk);
  std::fprintf(out,
               "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
               "               valid for single sequence comparison only (default %ld bp)\n",
               params().gv_tandem_distance);
  std::fprintf(out, "%s", separator);
  std::fprintf(out,
               "      -p <str> seed Pattern(s)\n"
               "                 * use '#' for match\n"
               "                 * use '@' for match or transition\n"
               "                 * use '-' or '_' for joker\n"
               "                 * use ',' for seed separator (max: %ld seeds)\n"
               "                 - example with one seed :\n"
               "                    velk file.fas -p  \"#@#--##--#-##@#\"\n"
               "                 - example with two complementary seeds :\n"
               "                    velk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n",
               kMaxPatterns);
  std::fprintf(out, "                 (default  \"");
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    // Each pattern brings its own following character: a comma, or the closing quote after the
    // last. Two patterns A and B give "A,B". The quote comes only from the last round, so count
    // must be at least 1 for the text to be closed.
    std::fprintf(out, "%s%c", gv_seeds.gp_motif[i].c_str(), i + 1 < gv_seeds.count ? ',' : '"');
  }
  std::fprintf(out, ")\n");
  std::fprintf(out,
               "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default "
               "%ld)\n",
               params().gv_hit_criterion);
  std::fprintf(out, "%s", separator);
  std::fprintf(out,
               "      -t <real> Trim out over-represented seeds codes\n"
               "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
               params().gv_trim);
  // The first "%%" belongs to the label and the second follows the number, so a value of 5 ends
  // the line with "(default 5%)".
  std::fprintf(out, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n",
               params().gv_alpha);
  std::fprintf(out, "      -i <int> Indel rate (%%)                  (default %ld%%)\n",
               params().gv_indel_rate);
  std::fprintf(out, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
               params().gv_mutation_rate);
  std::fprintf(out, "%s", separator);
  // The two values fill the brackets by position, minimum first, matching the order in which -W
  // takes them.
  std::fprintf(out,
               "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
               "                     alignments (default <%ld,%ld>)\n",
               params().gv_window_min, params().gv_window_max);
  std::fprintf(out,
               "      -w <real> Window size coefficient for post-processing and grouping\n"
               "                alignments (default %g)\n"
               "                NOTE : -w 0 disables post-processing\n",
               params().gv_window_coef);
  std::fprintf(out, "%s", separator);
  // The number shown for -P is gv_threads, the same value run_search hands to start_thread_pool.
  std::fprintf(out,
               "      -F       write modes 2, 4 and 5 in their standard form (--standard)\n"
               "      -q       Quiet: no progress dots, warnings or run report (--quiet)\n"
               "      -P <int> number of threads that work at once, 1 to 256\n"
               "               (default %ld: the CPUs velk may run on)\n",
               params().gv_threads);
  // Writes its part to the same stream, so the place of this call decides where that part appears:
  // after the thread option and before the long options.
  print_preset_usage(out);
  // Three of these options act in strand_worker in a fixed order: --calibrated raises the score
  // threshold first, --split-joins then cuts by that threshold, and --drop-contained works on what
  // the filter leaves.
  std::fprintf(out,
               "      --dotplot <file.svg> also draw the kept alignments as an SVG dot plot\n"
               "      --first-length <int>  length of the first file for the statistics\n"
               "      --second-length <int> length of the second file for the statistics\n"
               "               (default: the file's own number of letters)\n"
               "      --first-composition <file> take the base and trinucleotide counts of the\n"
               "               statistics from this FASTA file instead of the first file\n"
               "               (with --first-length: run some records as in the whole file)\n"
               "      --calibrated E-values and bit scores from lambda and K fitted for gapped\n"
               "               alignments on random sequence; -E filters the final E-values\n"
               "      --drop-contained leave out an alignment that lies inside a higher-scoring\n"
               "               one on both sequences, near its path\n"
               "      --split-joins cut an alignment where its score falls more than twice -X\n"
               "               below its best, and trim its ends to their best score\n"
               "      a file name of - reads that file from standard input\n");
}

}  // namespace velk
