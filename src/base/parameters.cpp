#include "base/parameters.h"

#include <cstdlib>

#include "base/codes.h"
#include "base/numeric.h"
#include "base/parallel.h"

namespace velk {

int64_t gv_display_mode;
int64_t gv_strand_mode;
bool gv_mask_lowercase;
int64_t gv_sort_code;
int64_t gv_sort_family;
int64_t gv_sort_criterion;
std::string gv_output_path;
FILE* gv_output;
int64_t gv_tandem_distance;
int64_t gv_output_limit;
int64_t gv_selected_chunk;
int64_t gv_matrix_preset;
int64_t gv_match_cost;
int64_t gv_mismatch_cost;
int64_t gv_transition_cost;
int64_t gv_other_cost;
int64_t gv_gap_open;
int64_t gv_gap_extend;
int64_t gv_xdrop;
double gv_evalue;
double gv_lambda;
double gv_K;
int64_t gv_window_min;
int64_t gv_window_max;
double gv_window_coef;
int64_t gv_hit_criterion;
double gv_entropy_min;
double gv_trim;
int64_t gv_mutation_rate;
int64_t gv_indel_rate;
int64_t gv_alpha;
int64_t gv_threads;
bool gv_standard;
bool gv_quiet;
std::string gv_dotplot_path;
int64_t gv_first_length;
int64_t gv_second_length;
std::string gv_first_composition_path;
bool gv_calibrated;
bool gv_drop_contained;
bool gv_split_joins;
bool gv_strands_in_turn;

double gv_mutation_fraction;
double gv_indel_fraction;
double gv_alpha_fraction;
int64_t gv_rho;
int64_t gv_delta;
int64_t gv_rho_delta_1;
bool gv_full_matrix;
const int64_t* gv_first_chunk_sizes;

int64_t score_table[32][32];
int64_t max_abs_score;

const scoring_preset kScoringPresets[kPresetCount] = {
    {1, -3, -2, -3, -8, -2},  {2, -3, -2, -3, -12, -4}, {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4}, {5, -4, -2, -4, -16, -4},
};

namespace {

// U and u score exactly like T (see base_class): their columns and rows copy those of T.
void copy_t_to_u() {
  constexpr int kUpperU = kCodeU;
  constexpr int kLowerU = kCodeU + 16;
  static_assert(base_class(kUpperU) == kCodeT && base_class(kLowerU) == kCodeT);
  for (int r = 0; r < 32; ++r) {
    score_table[r][kUpperU] = score_table[r][kCodeT];
    score_table[r][kLowerU] = score_table[r][kCodeT];
  }
  for (int c = 0; c < 32; ++c) {
    score_table[kUpperU][c] = score_table[kCodeT][c];
    score_table[kLowerU][c] = score_table[kCodeT][c];
  }
}

}  // namespace

FILE* output_stream() { return gv_output != nullptr ? gv_output : stdout; }

void build_score_table_from_costs() {
  // The costs enter the table as 32-bit signed values.
  const int64_t match = static_cast<int32_t>(gv_match_cost);
  const int64_t transversion = static_cast<int32_t>(gv_mismatch_cost);
  const int64_t transition = static_cast<int32_t>(gv_transition_cost);
  const int64_t other = static_cast<int32_t>(gv_other_cost);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      int64_t v;
      if (!is_scored_code(r) || !is_scored_code(c)) {
        v = other;
      } else if ((r & 15) == (c & 15)) {
        v = match;
      } else if ((r & 1) != (c & 1)) {
        v = transversion;
      } else {
        v = transition;
      }
      score_table[r][c] = v;
      if (abs64(v) > max_abs_score) max_abs_score = abs64(v);
    }
  }
  copy_t_to_u();
}

void build_score_table_from_matrix(const int64_t matrix[16]) {
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      // The running maximum grows while the table fills, so early ambiguous entries can be
      // less negative than later ones.
      const int64_t v = (!is_scored_code(r) || !is_scored_code(c)) ? -max_abs_score
                                                                   : matrix[(r % 4) * 4 + (c % 4)];
      score_table[r][c] = v;
      if (abs64(v) > max_abs_score) max_abs_score = abs64(v);
    }
  }
  copy_t_to_u();
  gv_full_matrix = true;
}

void apply_scoring_preset(int64_t n) {
  const scoring_preset& p = kScoringPresets[n];
  gv_matrix_preset = n;
  gv_match_cost = p.match;
  gv_mismatch_cost = p.transversion;
  gv_transition_cost = p.transition;
  gv_other_cost = p.other;
  gv_gap_open = p.gap_open;
  gv_gap_extend = p.gap_extend;
  gv_full_matrix = false;
  gv_first_chunk_sizes = nullptr;
  build_score_table_from_costs();
}

void reset_parameters() {
  gv_display_mode = 1;
  gv_strand_mode = 2;
  gv_mask_lowercase = false;
  gv_sort_code = 70;
  gv_sort_family = 7;
  gv_sort_criterion = 0;
  gv_output_path.clear();
  gv_output = nullptr;
  gv_tandem_distance = 16;
  gv_output_limit = 1000000;
  gv_selected_chunk = 0;
  gv_matrix_preset = 3;
  gv_match_cost = 5;
  gv_mismatch_cost = -4;
  gv_transition_cost = -3;
  gv_other_cost = -4;
  gv_gap_open = -16;
  gv_gap_extend = -4;
  gv_xdrop = 25;
  gv_evalue = 10.0;
  gv_lambda = -1.0;
  gv_K = -1.0;
  gv_window_min = 64;
  gv_window_max = 65536;
  gv_window_coef = 16.0;
  gv_hit_criterion = 2;
  gv_entropy_min = 2.8;
  gv_trim = 0.001;
  gv_mutation_rate = 25;
  gv_indel_rate = 8;
  gv_alpha = 5;
  gv_threads = available_cpus();
  gv_standard = false;
  gv_quiet = false;
  gv_dotplot_path.clear();
  gv_first_length = 0;
  gv_second_length = 0;
  gv_first_composition_path.clear();
  gv_calibrated = false;
  gv_drop_contained = false;
  gv_split_joins = false;
  gv_strands_in_turn = false;
  gv_mutation_fraction = 0.25;
  gv_indel_fraction = 0.08;
  gv_alpha_fraction = 0.05;
  gv_rho = 0;
  gv_delta = 0;
  gv_rho_delta_1 = 0;
  gv_full_matrix = false;
  gv_first_chunk_sizes = nullptr;
  max_abs_score = 0;
  build_score_table_from_costs();
}

}  // namespace velk
