/*
 * Formats the end-of-run summary on standard error and provides the helpers that carry work
 * counters between features and report blocks. print_report runs the sections in order: files,
 * parameters, then statistics with the per-worker blocks. Besides its report_inputs argument it
 * reads shared state (the parameters, the seeds, the chosen preset, the base statistics and the
 * calibrated space), so it has to come after the code that settles these and after the search has
 * filled the blocks.
 */
#include "run/report.h"

#include <cstdio>
#include <utility>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "run/presets.h"
#include "seed/pattern.h"
#include "stats/calibration.h"
#include "stats/karlin.h"

namespace velk {

namespace {

// GC percentage of file `row` (0 first, 1 second) from the base frequencies.
double gc_percent(int row) {
  // Entries 1 and 2 are C and G in the A, C, G, T code order: frequencies 0.21 and 0.20 give 41.
  // With --first-composition, row 0 describes that file, while the name and size printed beside it
  // belong to the file searched.
  return (statistics().nucleotide_frequencies[row][1] +
          statistics().nucleotide_frequencies[row][2]) *
         100.0;
}

void print_first_file_line(const sequence_set& first) {
  if (params().gv_selected_chunk == 0) {
    std::fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n",
                 printable(first.filename).c_str(), first.nbchunks, first.size, gc_percent(0));
  } else {
    // The selected chunk is numbered from 1, hence the subtraction; select_chunks has already
    // refused a number beyond the last record. The size is this record's alone, but the GC still
    // comes from the row 0 statistics.
    std::fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
                 printable(first.filename).c_str(), first.nbchunks, params().gv_selected_chunk,
                 first.chunksize[params().gv_selected_chunk - 1], gc_percent(0));
  }
}

void print_files(const report_inputs& in) {
  // With a single file, run() passes the same set as both first and second, so a second line would
  // only repeat it.
  if (!in.two_files) {
    std::fputs("  DNA file : ", stderr);
    print_first_file_line(*in.first);
    return;
  }
  std::fputs("  first DNA file : ", stderr);
  print_first_file_line(*in.first);
  std::fprintf(
      stderr, "  second DNA file : \"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n",
      printable(in.second->filename).c_str(), in.second->nbchunks, in.second->size, gc_percent(1));
}

void print_parameters() {
  std::fputs("* Parameters\n", stderr);
  if (!chosen_preset().empty()) std::fprintf(stderr, "  preset = %s\n", chosen_preset().c_str());
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    std::fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", i,
                 gv_seeds.gp_motif[i].c_str(), gv_seeds.weight[i], gv_seeds.span[i]);
  }
  // These are the costs as set; the table printed below is the one in use, which can differ once
  // prepare_scoring has adjusted it to the sequences' composition.
  std::fprintf(stderr,
               " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
               params().gv_match_cost, params().gv_mismatch_cost, params().gv_transition_cost,
               params().gv_other_cost);
  // Codes 0..3 are A, C, G, T.
  for (int r = 0; r < 4; ++r) {
    std::fputs("\t", stderr);
    for (int c = 0; c < 4; ++c) {
      std::fprintf(stderr, c == 0 ? "%2ld" : ",%2ld", params().score_table[r][c]);
    }
    std::fputs("\n", stderr);
  }
  std::fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", params().gv_gap_open,
               params().gv_gap_extend);
  std::fprintf(stderr, "  x-drop cost = %ld\n", params().gv_xdrop);
  std::fprintf(stderr, "  mutation rate = %ld%%\n", params().gv_mutation_rate);
  std::fprintf(stderr, "  indels rate = %ld%%\n", params().gv_indel_rate);
  std::fprintf(stderr, "  tolerance  = %ld%%\n", params().gv_alpha);
}

// `label` is padded to the column of the "=" sign.
void print_counter(const char* label, int64_t f, int64_t r) {
  std::fprintf(stderr, "  # %s =   f:%9ld   r:%9ld   total:%9ld \n", label, f, r, f + r);
}

int64_t total_time(const work_counts& f) {
  return f.time_preproc + f.time_chain + f.time_align + f.time_postproc;
}

// Times are microseconds; the percentage is of the block's four times, truncated.
void print_time(const char* label, int64_t f, int64_t r, int64_t block_total) {
  const double seconds = 1e6;
  // The small addend avoids a division by zero when a block recorded no time, which then shows 0%.
  // With f = 1.5 s, r = 0.5 s and a block total of 3 s, 66.67 is cut to 66, so the four
  // percentages can add up to less than 100.
  const auto percent = static_cast<int64_t>(100.0 * static_cast<double>(f + r) /
                                            (static_cast<double>(block_total) + 1e-6));
  std::fprintf(stderr, "  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", label,
               static_cast<double>(f) / seconds, static_cast<double>(r) / seconds,
               static_cast<double>(f + r) / seconds, percent);
}

// One query worker's block: its forward strand f and reverse strand r.
void print_worker_block(const report_block& block) {
  const work_counts& f = block.forward;
  const work_counts& r = block.reverse;
  std::fputs("  ----\n", stderr);
  print_counter("keys removed    ", f.nb_keys_removed, r.nb_keys_removed);
  std::fputs("  -\n", stderr);
  print_counter("single hit      ", f.nb_single_hits, r.nb_single_hits);
  // These two counters are shown only under hit criterion 1, which also changes the label of the
  // chaining time below.
  if (params().gv_hit_criterion == 1) {
    print_counter("single hit tests", f.nb_single_hit_tests, r.nb_single_hit_tests);
    print_counter("single hit ext.s", f.nb_single_hit_extensions, r.nb_single_hit_extensions);
  }
  print_counter("chains built    ", f.nb_chains_built, r.nb_chains_built);
  print_counter("align. tested   ", f.nb_align_tested, r.nb_align_tested);
  print_counter("align. detected ", f.nb_align_detected, r.nb_align_detected);
  std::fputs("  -\n", stderr);
  print_counter("grouping tests  ", f.nb_grouping_tests, r.nb_grouping_tests);
  print_counter("align. linked   ", f.nb_align_linked, r.nb_align_linked);
  print_counter("align. postpros ", f.nb_align_postprocessed, r.nb_align_postprocessed);
  std::fputs("  ----\n", stderr);
  // Both strands go into one denominator, so each percentage is a share of this worker's time, not
  // of the whole run's.
  const int64_t all = total_time(f) + total_time(r);
  print_time("pre-proc.", f.time_preproc, r.time_preproc, all);
  print_time(params().gv_hit_criterion == 1 ? "ch./h.(+)" : "chain.(+)", f.time_chain, r.time_chain,
             all);
  print_time("align.(-)", f.time_align, r.time_align, all);
  print_time("post-pro.", f.time_postproc, r.time_postproc, all);
}

// --calibrated: the values behind the E-values and how they were obtained.
void print_calibration() {
  // The space is the one calibrate() stored with set_calibrated_space, so this is meaningful only
  // under --calibrated.
  const calibrated_space& c = current_calibrated_space();
  const gapped_statistics& g = c.fit;
  std::fprintf(stderr, "  gapped lambda = %g\n", g.lambda);
  std::fprintf(stderr, "  gapped K      = %g\n", g.K);
  std::fprintf(stderr, "  gapped H      = %g\n", g.H);
  // The arguments must keep the order of the placeholders; the length appears twice because the
  // random pairs are square, and lambda is repeated from above to set it beside the two it is
  // compared with.
  std::fprintf(stderr,
               "  (--calibrated, seed %#lx, random bases that follow each other as the inputs' "
               "triplets say: lambda %g, H and the K %g of all chance alignments from "
               "the %ld of score %ld or more in %ld random pairs of %ld x %ld bases aligned in "
               "full; lambda of the search's tail %g from it and the ungapped lambda %g; K from "
               "%g of the %ld of score %ld or more that the search finds on %g random "
               "bases squared; E-values count %ld strand%s)\n",
               static_cast<unsigned long>(g.seed), g.lambda_all, g.K_all,
               static_cast<long>(g.islands), static_cast<long>(g.x0), static_cast<long>(g.pairs),
               static_cast<long>(g.length), static_cast<long>(g.length), g.lambda,
               g.lambda_ungapped, g.detected_share, static_cast<long>(g.detected),
               static_cast<long>(g.detected_x0), g.searched_area, static_cast<long>(c.strands),
               c.strands == 1 ? "" : "s");
}

void print_statistics(const report_inputs& in) {
  std::fputs("* Statistical parameters\n", stderr);
  std::fprintf(stderr, "  lambda = %g\n", params().gv_lambda);
  std::fprintf(stderr, "  K      = %g\n", params().gv_K);
  if (params().gv_calibrated) print_calibration();
  std::fprintf(stderr, "  rho    = %ld\n", params().gv_rho);
  std::fprintf(stderr, "  delta  = %ld\n", params().gv_delta);
  if (params().gv_selected_chunk == 0) {
    for (const report_block& block : *in.blocks) print_worker_block(block);
  } else {
    // With -S a single record is searched, so only the block that holds it is printed.
    print_worker_block((*in.blocks)[in.selected_block]);
  }
  // The time is counted in whole seconds, so a short run can show 0.
  std::fprintf(stderr, "     real-time spent = %ds\n", static_cast<int32_t>(in.real_time));
}

}  // namespace

void move_counts(feature& from, work_counts& to) {
  // Viewing the feature as its work_counts confines the reset below to the counters and times; the
  // rest of the feature is left alone.
  work_counts& counts = from;
  to += counts;
  counts = work_counts{};
}

// Unlike move_counts, this leaves the source as it was, so adding the same counts twice counts
// them twice.
void add_counts(const work_counts& from, feature& to) { to += from; }

void add_counts(const work_counts& from, work_counts& to) { to += from; }

// Prints unconditionally: run() is what checks gv_quiet before calling.
void print_report(const report_inputs& in) {
  std::fputs("\n", stderr);
  std::fprintf(stderr, "%s\n",
               "-------------------------------------------------------------------------------");
  print_files(in);
  print_parameters();
  print_statistics(in);
}

}  // namespace velk
