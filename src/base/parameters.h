// Process-wide parameters of a run, with their built-in defaults.
//
// Thread rule: written only by the main thread (defaults, command line, derived values)
// before the query workers start; read-only afterwards, so every thread reads them
// without a lock. Integers are signed 64-bit, reals double precision.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velk {

// Set from the command line.
extern int64_t gv_display_mode;      // -d, 0..7
extern int64_t gv_strand_mode;       // -r, 0 forward, 1 reverse complement, 2 both
extern bool gv_mask_lowercase;       // -l
extern int64_t gv_sort_code;         // -s, 0..89, last digit 0..8
extern int64_t gv_sort_family;       // -s / 10
extern int64_t gv_sort_criterion;    // -s % 10
extern std::string gv_output_path;   // -o, empty for standard output
extern FILE* gv_output;              // the open -o file, standard output when null
extern int64_t gv_tandem_distance;   // -T
extern int64_t gv_output_limit;      // -O
extern int64_t gv_selected_chunk;    // -S, 0 for every chunk, n for the n-th (from 1)
extern int64_t gv_matrix_preset;     // -M
extern int64_t gv_match_cost;        // -C, 1st value
extern int64_t gv_mismatch_cost;     // -C, 2nd value (transversion)
extern int64_t gv_transition_cost;   // -C, 3rd value
extern int64_t gv_other_cost;        // -C, 4th value (ambiguous codes)
extern int64_t gv_gap_open;          // -G, 1st value, <= 0
extern int64_t gv_gap_extend;        // -G, 2nd value, <= 0
extern int64_t gv_xdrop;             // -X
extern double gv_evalue;             // -E
extern double gv_lambda;             // -L, 1st value; negative: computed
extern double gv_K;                  // -L, 2nd value; negative: computed
extern int64_t gv_window_min;        // -W, 1st value
extern int64_t gv_window_max;        // -W, 2nd value
extern double gv_window_coef;        // -w; not above 1 disables grouping
extern int64_t gv_hit_criterion;     // -c, 1 or 2
extern double gv_entropy_min;        // -e
extern double gv_trim;               // -t
extern int64_t gv_mutation_rate;     // -m, percent
extern int64_t gv_indel_rate;        // -i, percent
extern int64_t gv_alpha;             // -a, percent
extern int64_t gv_threads;           // -P, threads that work at once, 1..256; the CPUs by default
extern bool gv_standard;             // -F, modes 2, 4 and 5 as the standard readers expect
extern bool gv_quiet;                // -q, no progress dots, warnings or run report
extern std::string gv_dotplot_path;  // --dotplot, empty for no picture
extern int64_t gv_first_length;      // --first-length, bases; 0: the first file's own size
extern int64_t gv_second_length;     // --second-length, bases; 0: the second file's own size
// --first-composition: FASTA file whose base and triplet counts replace the first file's in
// the statistics (frequencies, score adjustment, lambda, K, trinucleotide background);
// empty: the first file's own.
extern std::string gv_first_composition_path;
// Result options, off by default (the specified results stay the default).
extern bool gv_calibrated;      // --calibrated: E-values from gapped lambda and K fitted
extern bool gv_drop_contained;  // --drop-contained: no alignment inside a better one
extern bool gv_split_joins;     // --split-joins: no alignment through unrelated sequence
// Set by a preset: a record's two strands are searched one after the other on one set of
// scan tables (seed indexes, diagonal table), kept from the one to the other: half the
// tables in memory, and their pages cleared once.
extern bool gv_strands_in_turn;

// Derived after the command line is read.
extern double gv_mutation_fraction;
extern double gv_indel_fraction;
extern double gv_alpha_fraction;
extern int64_t gv_rho;
extern int64_t gv_delta;
extern int64_t gv_rho_delta_1;  // rho + delta + 1
extern bool gv_full_matrix;     // -C gave the 16 values; no composition adjustment

// Derived once the first file is read: its chunk sizes (nbchunks entries, owned by its
// sequence set), which the sort criterion "positions on the 1st file" measures from.
extern const int64_t* gv_first_chunk_sizes;

// Substitution scores: rows by the nucleotide code of the first-file letter, columns by
// the code of the second-file letter.
extern int64_t score_table[32][32];
// Largest absolute value ever placed in score_table by the two build rules; never reset.
extern int64_t max_abs_score;

// The output stream of the alignments (gv_output, or standard output).
FILE* output_stream();

struct scoring_preset {
  int64_t match, transversion, transition, other, gap_open, gap_extend;
};
inline constexpr int kPresetCount = 5;
extern const scoring_preset kScoringPresets[kPresetCount];

// -M n: copies preset n into the six costs, clears gv_full_matrix, rebuilds the table.
void apply_scoring_preset(int64_t n);

// Rebuilds score_table from the four substitution costs (match, transversion, transition,
// other), updating max_abs_score.
void build_score_table_from_costs();

// Rebuilds score_table from a 4 x 4 matrix in ACGT order, row by row; sets gv_full_matrix.
void build_score_table_from_matrix(const int64_t matrix[16]);

// Restores every parameter to its built-in default (start of a run, and tests).
void reset_parameters();

}  // namespace velk
