// The parameters of a run, with their built-in defaults: one object, read through params().
//
// Thread rule: written only by the main thread, through mutable_params(), while the command
// line is read and the run is set up (options, presets, the derived values, the composition
// adjustment of the score table, the -o stream); read-only once the search threads start, so
// every thread reads them without a lock. Integers are signed 64-bit, reals double
// precision. Unit tests change them inside a parameters_override (tests/support).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velk {

struct parameters {
  // Set from the command line.
  int64_t gv_display_mode = 1;        // -d, 0..7
  int64_t gv_strand_mode = 2;         // -r, 0 forward, 1 reverse complement, 2 both
  bool gv_mask_lowercase = false;     // -l
  int64_t gv_sort_code = 70;          // -s, 0..89, last digit 0..8
  int64_t gv_sort_family = 7;         // -s / 10
  int64_t gv_sort_criterion = 0;      // -s % 10
  std::string gv_output_path;         // -o, empty for standard output
  FILE* gv_output = nullptr;          // the open -o file, standard output when null
  int64_t gv_tandem_distance = 16;    // -T
  int64_t gv_output_limit = 1000000;  // -O
  int64_t gv_selected_chunk = 0;      // -S, 0 for every chunk, n for the n-th (from 1)
  int64_t gv_matrix_preset = 3;       // -M
  int64_t gv_match_cost = 5;          // -C, 1st value
  int64_t gv_mismatch_cost = -4;      // -C, 2nd value (transversion)
  int64_t gv_transition_cost = -3;    // -C, 3rd value
  int64_t gv_other_cost = -4;         // -C, 4th value (ambiguous codes)
  int64_t gv_gap_open = -16;          // -G, 1st value, <= 0
  int64_t gv_gap_extend = -4;         // -G, 2nd value, <= 0
  int64_t gv_xdrop = 25;              // -X
  double gv_evalue = 10.0;            // -E
  double gv_lambda = -1.0;            // -L, 1st value; negative: computed
  double gv_K = -1.0;                 // -L, 2nd value; negative: computed
  int64_t gv_window_min = 64;         // -W, 1st value
  int64_t gv_window_max = 65536;      // -W, 2nd value
  double gv_window_coef = 16.0;       // -w; not above 1 disables grouping
  int64_t gv_hit_criterion = 2;       // -c, 1 or 2
  double gv_entropy_min = 2.8;        // -e
  double gv_trim = 0.001;             // -t
  int64_t gv_mutation_rate = 25;      // -m, percent
  int64_t gv_indel_rate = 8;          // -i, percent
  int64_t gv_alpha = 5;               // -a, percent
  int64_t gv_threads = 0;       // -P, threads that work at once, 1..256; reset_parameters: the CPUs
  bool gv_standard = false;     // -F, modes 2, 4 and 5 as the standard readers expect
  bool gv_quiet = false;        // -q, no progress dots, warnings or run report
  std::string gv_dotplot_path;  // --dotplot, empty for no picture
  int64_t gv_first_length = 0;  // --first-length, bases; 0: the first file's own size
  int64_t gv_second_length = 0;  // --second-length, bases; 0: the second file's own size
  // --first-composition: FASTA file whose base and triplet counts replace the first file's in
  // the statistics (frequencies, score adjustment, lambda, K, trinucleotide background);
  // empty: the first file's own.
  std::string gv_first_composition_path;
  // Result options, off by default (the specified results stay the default).
  bool gv_calibrated = false;      // --calibrated: E-values from gapped lambda and K fitted
  bool gv_drop_contained = false;  // --drop-contained: no alignment inside a better one
  bool gv_split_joins = false;     // --split-joins: no alignment through unrelated sequence
  // Set by a preset: a record's two strands are searched one after the other on one set of
  // scan tables (seed indexes, diagonal table), kept from the one to the other: half the
  // tables in memory, and their pages cleared once.
  bool gv_strands_in_turn = false;
  // Set by a preset: a first-file chunk that gets a direct key table gets its blocked form
  // (seed/key_index.h), a quarter of the memory for about the same look-up.
  bool gv_blocked_index = false;
  // Cleared by a preset: no helper thread lists the scan's seed hits ahead of it (from -P 4
  // on, see scan_helper_count); the thread processes hits instead. Listing ahead shortens
  // the scan of many random hits but costs about as much CPU again as the scan saves.
  bool gv_list_hits_ahead = true;

  // Derived after the command line is read.
  double gv_mutation_fraction = 0.25;
  double gv_indel_fraction = 0.08;
  double gv_alpha_fraction = 0.05;
  int64_t gv_rho = 0;
  int64_t gv_delta = 0;
  int64_t gv_rho_delta_1 = 0;   // rho + delta + 1
  bool gv_full_matrix = false;  // -C gave the 16 values; no composition adjustment

  // Derived once the first file is read: its chunk sizes (nbchunks entries, owned by its
  // sequence set), which the sort criterion "positions on the 1st file" measures from.
  const int64_t* gv_first_chunk_sizes = nullptr;

  // Substitution scores: rows by the nucleotide code of the first-file letter, columns by
  // the code of the second-file letter.
  int64_t score_table[32][32] = {};
  // Largest absolute value placed in score_table by the two build rules since the
  // parameters were reset; a rebuild never lowers it.
  int64_t max_abs_score = 0;
};

// The parameters every stage reads. As cheap as a global: a reference to one static object.
const parameters& params();

// The one writable access, for the command-line reading and the run's set-up (and the
// tests' parameters_override); `grep mutable_params` lists every writer.
parameters& mutable_params();

// Where the two accessors find the object; nothing else can reach it.
class parameter_store {
  static parameters current_;
  friend const parameters& params();
  friend parameters& mutable_params();
};

inline const parameters& params() { return parameter_store::current_; }
inline parameters& mutable_params() { return parameter_store::current_; }

// The output stream of the alignments (gv_output, or standard output).
FILE* output_stream();

struct scoring_preset {
  int64_t match, transversion, transition, other, gap_open, gap_extend;
};
inline constexpr int kPresetCount = 5;
extern const scoring_preset kScoringPresets[kPresetCount];

// -M n: copies preset n into the six costs, clears gv_full_matrix, rebuilds the table.
// Nothing else changes.
void apply_scoring_preset(int64_t n);

// Rebuilds score_table from the four substitution costs (match, transversion, transition,
// other), updating max_abs_score.
void build_score_table_from_costs();

// Rebuilds score_table from a 4 x 4 matrix in ACGT order, row by row; sets gv_full_matrix.
void build_score_table_from_matrix(const int64_t matrix[16]);

// Restores every parameter to its built-in default (start of a run, and tests): the field
// defaults above, the CPUs for -P, and the score table built from the default costs.
void reset_parameters();

}  // namespace velk
