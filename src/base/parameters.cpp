#include "base/parameters.h"

#include <cstdlib>

#include "base/codes.h"
#include "base/numeric.h"
#include "base/parallel.h"

namespace velk {

// Nothing reads or writes the parameters while the static objects are built: run() and the
// test programs reset them first.
parameters parameter_store::current_;

const scoring_preset kScoringPresets[kPresetCount] = {
    {1, -3, -2, -3, -8, -2},  {2, -3, -2, -3, -12, -4}, {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4}, {5, -4, -2, -4, -16, -4},
};

namespace {

// U and u score exactly like T (see base_class): their columns and rows copy those of T.
void copy_t_to_u(int64_t (&score_table)[32][32]) {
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

FILE* output_stream() {
  FILE* out = params().gv_output;
  return out != nullptr ? out : stdout;
}

void build_score_table_from_costs() {
  parameters& p = mutable_params();
  // The costs enter the table as 32-bit signed values.
  const int64_t match = static_cast<int32_t>(p.gv_match_cost);
  const int64_t transversion = static_cast<int32_t>(p.gv_mismatch_cost);
  const int64_t transition = static_cast<int32_t>(p.gv_transition_cost);
  const int64_t other = static_cast<int32_t>(p.gv_other_cost);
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
      p.score_table[r][c] = v;
      if (abs64(v) > p.max_abs_score) p.max_abs_score = abs64(v);
    }
  }
  copy_t_to_u(p.score_table);
}

void build_score_table_from_matrix(const int64_t matrix[16]) {
  parameters& p = mutable_params();
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      // The running maximum grows while the table fills, so early ambiguous entries can be
      // less negative than later ones.
      const int64_t v = (!is_scored_code(r) || !is_scored_code(c)) ? -p.max_abs_score
                                                                   : matrix[(r % 4) * 4 + (c % 4)];
      p.score_table[r][c] = v;
      if (abs64(v) > p.max_abs_score) p.max_abs_score = abs64(v);
    }
  }
  copy_t_to_u(p.score_table);
  p.gv_full_matrix = true;
}

void apply_scoring_preset(int64_t n) {
  const scoring_preset& preset = kScoringPresets[n];
  parameters& p = mutable_params();
  p.gv_matrix_preset = n;
  p.gv_match_cost = preset.match;
  p.gv_mismatch_cost = preset.transversion;
  p.gv_transition_cost = preset.transition;
  p.gv_other_cost = preset.other;
  p.gv_gap_open = preset.gap_open;
  p.gv_gap_extend = preset.gap_extend;
  p.gv_full_matrix = false;
  build_score_table_from_costs();
}

void reset_parameters() {
  parameters& p = mutable_params();
  p = parameters{};
  p.gv_threads = available_cpus();
  build_score_table_from_costs();
}

}  // namespace velk
