#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "base/diagnostics.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "base/progress.h"
#include "base/replace_file.h"
#include "hits/feature.h"
#include "hits/hit_detection.h"
#include "hits/hit_judge.h"
#include "output/dotplot.h"
#include "output/formats.h"
#include "output/sorting.h"
#include "run/calibration_search.h"
#include "run/limits.h"
#include "run/options.h"
#include "run/output_file.h"
#include "run/presets.h"
#include "run/report.h"
#include "run/usage.h"
#include "run/workers.h"
#include "seed/pattern.h"
#include "sequence/composition.h"
#include "sequence/fasta.h"
#include "sequence/input.h"
#include "sequence/nucleotide.h"
#include "stats/calibration.h"
#include "stats/hit_criterion.h"
#include "stats/karlin.h"

namespace velk {
namespace {

// The composition file is read after the files compared: standard input, or a pipe or FIFO,
// named as one of them too would be found empty by then.
void check_first_composition(const std::vector<std::string>& files) {
  const std::string& composition = params().gv_first_composition_path;
  if (composition.empty()) return;
  for (const std::string& file : files) {
    if (composition == kStandardInputName && file == kStandardInputName) {
      command_line_error(
          {"\"-\" (standard input) can be only one of the files and the --first-composition "
           "file"});
    }
    if (same_stream(file, composition)) {
      command_line_error({"\"", composition,
                          "\" (--first-composition) is the pipe or FIFO of the file \"", file,
                          "\", which can be read only once"});
    }
  }
}

// Every file the run reads: the files compared and the composition file.
std::vector<std::string> files_read(const std::vector<std::string>& files) {
  std::vector<std::string> all = files;
  if (!params().gv_first_composition_path.empty())
    all.push_back(params().gv_first_composition_path);
  return all;
}

std::vector<std::string> read_command_line(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg[0] == '-' && arg != kStandardInputName) {
      parse_option(argc, argv, &i);
      continue;
    }
    if (files.size() == 2) {
      command_line_error({"Too many files : \"", arg, "\" is the third one ..."});
    }
    if (arg == kStandardInputName && !files.empty() && files[0] == kStandardInputName) {
      command_line_error({"\"-\" (standard input) can be only one of the two files"});
    }
    if (!files.empty() && same_stream(files[0], arg)) {
      command_line_error({"\"", arg,
                          "\" is the pipe or FIFO of the first file, which can be read "
                          "only once: give it once to compare it with itself"});
    }
    if (const int problem = input_problem(arg)) {
      command_line_error({"Can't open file \"", arg, "\": ", std::strerror(problem)});
    }
    files.push_back(arg);
  }
  check_first_composition(files);
  // Every option has been read: the last -o names the output, and a bad one is reported
  // before the missing files are.
  open_output(files_read(files));
  if (files.empty()) command_line_error({"No file found", " ... ", "give at least one file ..."});
  return files;
}

void derive_hit_criterion() {
  parameters& p = mutable_params();
  p.gv_mutation_fraction = p.gv_mutation_rate / 100.0;
  p.gv_indel_fraction = p.gv_indel_rate / 100.0;
  p.gv_alpha_fraction = p.gv_alpha / 100.0;
  p.gv_rho = waiting_time_distrib_2(gv_seeds.weight[0] / 2, 1.0 - p.gv_mutation_fraction,
                                    p.gv_alpha_fraction);
  p.gv_delta = compute_delta(p.gv_rho, p.gv_indel_fraction, p.gv_alpha_fraction);
  p.gv_rho_delta_1 = p.gv_rho + p.gv_delta + 1;
  initialise_deltashift();
}

// With --first-composition, the statistics see the counts of that file in place of the first
// file's: a run on some records of a file then scores, filters and sorts like the run on
// the whole file. The file's sequences are dropped once counted.
void take_first_composition(sequence_set& first) {
  if (params().gv_first_composition_path.empty()) return;
  sequence_set whole;
  CreateData(params().gv_first_composition_path, whole);
  take_composition(whole, first);
}

// The random pairs of the --calibrated fit keep the alignments that this E-value of the
// ungapped statistics would keep on them: a few hundred.
constexpr double kCalibrationSampleEvalue = 5000.0;

// --calibrated: the gapped lambda and K of this scoring and composition, and the search
// space of the E-values.
void calibrate(const sequence_set& first, const sequence_set& second) {
  calibration_inputs in{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) in.scores[i][j] = params().score_table[i][j];
    in.frequencies[0][i] = statistics().nucleotide_frequencies[0][i];
    in.frequencies[1][i] = statistics().nucleotide_frequencies[1][i];
  }
  const sequence_set* files[2] = {&first, &second};
  for (int k = 0; k < 2; ++k) {
    in.background[k] = neighbour_bases(in.frequencies[k], files[k]->triplet_count);
  }
  in.gap_open = params().gv_gap_open;
  in.gap_extend = params().gv_gap_extend;
  // The search's chance alignments have the tail of full local alignment (measured on
  // random 1 Mb pairs at 50 % and 35 % GC: a path-wise X-drop would make it too steep).
  in.xdrop = 0;
  // The search of the random pair, a job of the pool, beside the full alignments.
  start_thread_pool(params().gv_threads);
  in.threads = std::max<int64_t>(pool_threads() - 1, 1);
  chance_search sample;
  pool_job searching;
  searching.submit(
      [&sample, &in] { sample = search_random_pairs(in.background, kCalibrationSampleEvalue, 1); });
  calibrated_space space;
  space.fit = fit_gapped_statistics(in);
  searching.wait();
  fit_detected_K(space.fit, sample.scores, sample.area);
  space.first_records = params().gv_selected_chunk > 0 ? 1 : first.nbchunks;
  space.second_records = second.nbchunks;
  space.strands = params().gv_strand_mode == 2 ? 2 : 1;
  set_calibrated_space(space);
}

void prepare_scoring(sequence_set& first, sequence_set& second) {
  computeWordMutationProbabilities(first.triplet_count, second.triplet_count);
  computeNucleotideFrequencies(first.base_count, second.base_count);
  computePairProbabilities();
  if (!params().gv_full_matrix && adjust_score_table_to_composition() == 1) {
    warning("substitution matrix was modified due to sequences composition bias");
  }
  parameters& p = mutable_params();
  if (p.gv_lambda < 0 && p.gv_K < 0) {
    p.gv_lambda = computeLambda();
    p.gv_K = computeK(p.gv_lambda);
  }
  if (p.gv_calibrated) calibrate(first, second);
}

// A record shorter than every seed cannot be indexed; it is skipped (the workers pass it
// over) with a warning, in chunk order, unless no selected record is long enough.
void warn_about_short_chunks(const search_context& ctx) {
  const sequence_set& first = *ctx.first;
  bool any_long = false;
  for (int64_t c = ctx.chunk_next; c < ctx.chunk_end; ++c) {
    if (first.chunksize[c] >= gv_seeds.min_span) any_long = true;
  }
  if (!any_long) {
    command_line_error({"selected query chunk \"", first.filename,
                        "\" is too small to be indexed, please change the seed with the -p "
                        "##-# parameter"});
  }
  for (int64_t c = ctx.chunk_next; c < ctx.chunk_end; ++c) {
    if (first.chunksize[c] >= gv_seeds.min_span) continue;
    warning_printf(
        "file %s : record %s of %ld bases is too short to be indexed by the seeds (span %ld) : "
        "skipped \n",
        in_quotes(first.filename).c_str(), in_quotes(first.chunkname[c]).c_str(),
        static_cast<long>(first.chunksize[c]), static_cast<long>(gv_seeds.min_span));
  }
}

void select_chunks(search_context& ctx) {
  const sequence_set& first = *ctx.first;
  if (params().gv_selected_chunk >= 1) {
    if (params().gv_selected_chunk > first.nbchunks) {
      command_line_error({"selected fastachunk does not exist in\"", first.filename,
                          "\" file , please check your -S parameter"});
    }
    ctx.chunk_next = params().gv_selected_chunk - 1;
    ctx.chunk_end = params().gv_selected_chunk;
  } else {
    ctx.chunk_next = 0;
    ctx.chunk_end = first.nbchunks;
    warning(
        "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it "
        "can be slow !!");
  }
  warn_about_short_chunks(ctx);
}

// A preset picks its seeds from the sizes of what is searched: the records of the first
// file that -S selects and the whole second file, or the lengths --first-length and
// --second-length give, so that a run on some records of a file picks the seeds of the
// whole run.
void apply_preset(const sequence_set& first, const sequence_set& second) {
  apply_chosen_preset(
      params().gv_first_length > 0 ? params().gv_first_length : searched_first_bases(first),
      params().gv_second_length > 0 ? params().gv_second_length : second.size);
}

// What a run keeps to the end of the process: the two sets of sequences (the second unused
// when one file is compared with itself) and the search with its features and results.
struct run_state {
  sequence_set sets[2];
  search_context search;
};

}  // namespace

int run(int argc, char** argv) {
  const bool output_closed = open_standard_descriptors();
  install_default_patterns();
  reset_parameters();
  clear_preset_choice();
  set_usage_printer(print_usage);
  mutable_params().gv_quiet = quiet_requested(argc, argv);

  const std::vector<std::string> files = read_command_line(argc, argv);
  limit_thread_resources(params().gv_threads);
  if (!params().gv_dotplot_path.empty())
    check_dotplot_path(params().gv_dotplot_path, files_read(files));
  // Alignments written to a closed standard output would be lost: fail before the search.
  if (output_closed && params().gv_output == nullptr) {
    error_printf("unable to write the alignments: %s \n", std::strerror(EBADF));
  }
  check_grouping_passes();
  if (params().gv_mask_lowercase) mask_lowercase_codes();
  // A preset needs the inputs' sizes, so its criterion is derived once they are read.
  const bool preset = !chosen_preset().empty();
  if (!preset) derive_hit_criterion();

  // The sequences, the features and the alignment records live until the process ends:
  // freeing them one by one before exit would only cost time. The one static reference
  // keeps them reachable to the end, so the leak checker does not report them, and nothing
  // ever destroys them (the features must outlive run()); run() is therefore called once
  // per process (by main; the tests run the built program).
  static run_state& state = *new run_state;
  sequence_set& first = state.sets[0];
  const bool two_files = files.size() == 2;
  CreateData(files[0], first);
  sequence_set& second = two_files ? state.sets[1] : first;
  if (two_files) CreateData(files[1], second);
  // The sort criterion "positions on the 1st file" measures from these; `first` keeps its
  // records to the end.
  mutable_params().gv_first_chunk_sizes = first.chunksize.data();
  if (preset) {
    apply_preset(first, second);
    derive_hit_criterion();
  }
  check_seed_work(first, second);

  set_dots_table(ComputeDotsTable(first.nbchunks, first.chunksize));
  take_first_composition(first);
  prepare_scoring(first, second);
  if (params().gv_strand_mode != 0) CreateDataReverseComplement(first);

  const std::time_t start = std::time(nullptr);
  search_context& ctx = state.search;
  ctx.first = &first;
  ctx.second = &second;
  ctx.single_file = !two_files;
  select_chunks(ctx);
  const int64_t workers = query_worker_count(params().gv_threads, ctx.chunk_end - ctx.chunk_next);
  ctx.features.assign(static_cast<std::size_t>(2 * workers), nullptr);
  for (feature*& f : ctx.features) InitFeature(&f);

  run_search(ctx);

  if (params().gv_sort_family == 4 || params().gv_sort_family == 6 ||
      params().gv_sort_family == 8) {
    radix_sort_MA_groups(ctx.result.alignments, 30);
  }
  print_alignments(ctx.result.alignments.head, first, second);
  finish_output();
  // Both outputs are complete before either is renamed: a failed one leaves both targets
  // as they were.
  replacement picture;
  if (!params().gv_dotplot_path.empty()) {
    picture = write_dotplot(params().gv_dotplot_path, ctx.result.alignments.head, first, second);
  }
  commit_output();
  if (!params().gv_dotplot_path.empty()) commit_dotplot(params().gv_dotplot_path, picture);
  const int64_t elapsed = static_cast<int64_t>(std::time(nullptr) - start);

  const auto selected_block = static_cast<int64_t>(
      block_of_chunk(ctx, params().gv_selected_chunk > 0 ? params().gv_selected_chunk - 1 : 0));
  report_inputs report{&first, &second, two_files, &ctx.blocks, selected_block, elapsed};
  if (!params().gv_quiet) print_report(report);
  return 0;
}

}  // namespace velk
