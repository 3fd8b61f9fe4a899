#include "run/options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parameters.h"
#include "run/usage.h"
#include "seed/pattern.h"

namespace velk {
namespace {

// Lengths given for the statistics: large enough for any genome, small enough that the
// products of the E-value formula stay finite.
constexpr int64_t kMaxSequenceLength = int64_t{1} << 50;

[[noreturn]] void option_error(std::string_view opt, std::string_view text) {
  command_line_error({"\"", opt, text});
}

// The argument after the option, or the "found without ..." error.
const char* value_of(int argc, char** argv, int* index, std::string_view what) {
  if (*index + 1 >= argc) option_error(argv[*index], what);
  ++*index;
  return argv[*index];
}

// Signed 64-bit decimal: leading white space and a sign allowed, reading stops at the first
// character that cannot continue the number. False when no digit is read or on overflow.
bool read_integer(const char* text, int64_t& value, const char** end = nullptr) {
  errno = 0;
  char* stop = nullptr;
  const long long v = std::strtoll(text, &stop, 10);
  if (stop == text || errno == ERANGE) return false;
  value = v;
  if (end != nullptr) *end = stop;
  return true;
}

// Standard decimal floating point; false when nothing is read, on overflow or underflow, and
// for NaN and infinities (they would pass every range test).
bool read_real(const char* text, double& value, const char** end = nullptr) {
  errno = 0;
  char* stop = nullptr;
  const double v = std::strtod(text, &stop);
  if (stop == text || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  if (end != nullptr) *end = stop;
  return true;
}

int64_t integer_option(int argc, char** argv, int* index, int64_t lo, int64_t hi) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  int64_t v;
  if (!read_integer(text, v)) {
    option_error(opt, "\" is not followed by an integer or by an integer outside the range");
  }
  if (v < lo || v > hi) option_error(opt, "\" is followed by an integer outside the range");
  return v;
}

double real_option(int argc, char** argv, int* index, double lo, double hi) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  double v;
  if (!read_real(text, v)) option_error(opt, "\" is not followed by a double");
  if (v < lo || v > hi) option_error(opt, "\" is followed by a double outside the range");
  return v;
}

// "%ld,%ld": two integers separated by a comma; anything after the second is ignored.
void integer_pair_option(int argc, char** argv, int* index, int64_t lo, int64_t hi, int64_t& a,
                         int64_t& b) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  const char* rest = nullptr;
  int64_t x, y;
  if (!read_integer(text, x, &rest) || *rest != ',' || !read_integer(rest + 1, y)) {
    option_error(opt, "\" is not followed by an <int>,<int>");
  }
  if (x < lo || x > hi || y < lo || y > hi) {
    option_error(opt, "\" is followed by integers  outside the range");
  }
  a = x;
  b = y;
}

// "%lf,%lf", likewise.
void real_pair_option(int argc, char** argv, int* index, double lo, double hi, double& a,
                      double& b) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  const char* rest = nullptr;
  double x, y;
  if (!read_real(text, x, &rest) || *rest != ',' || !read_real(rest + 1, y)) {
    option_error(opt, "\" is not followed by an <real>,<real>");
  }
  if (x < lo || x > hi || y < lo || y > hi) {
    option_error(opt, "\" is followed by integers outside the range");
  }
  a = x;
  b = y;
}

void costs_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  int64_t* const first_four[4] = {&gv_match_cost, &gv_mismatch_cost, &gv_transition_cost,
                                  &gv_other_cost};
  int64_t values[16];
  int n = 0;
  const char* p = text;
  while (true) {
    if (n == 16) command_line_error({" -\"", opt, "\" has too many arguments"});
    int64_t v;
    // Values outside 32 bits would be truncated by the table: they are rejected instead.
    if (!read_integer(p, v) || v < -kInt32Max - 1 || v > kInt32Max) {
      option_error(opt, "\" is not followed by a list of integers");
    }
    values[n] = v;
    if (n < 4) *first_four[n] = v;
    ++n;
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  if (n == 16) {
    build_score_table_from_matrix(values);
    return;
  }
  if (n > 4) command_line_error({" -\"", opt, "\" has an incorrect number of arguments"});
  if (gv_match_cost < 0) {
    warning("match costs are converted into positive value");
    gv_match_cost = abs64(gv_match_cost);
  }
  if (gv_mismatch_cost > 0 || gv_transition_cost > 0 || gv_other_cost > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    gv_mismatch_cost = -abs64(gv_mismatch_cost);
    gv_transition_cost = -abs64(gv_transition_cost);
    gv_other_cost = -abs64(gv_other_cost);
  }
  gv_full_matrix = false;
  if (n == 1) gv_mismatch_cost = gv_transition_cost = gv_other_cost = -gv_match_cost;
  if (n == 2) gv_transition_cost = gv_other_cost = gv_mismatch_cost;
  if (n == 3) gv_other_cost = gv_mismatch_cost;
  build_score_table_from_costs();
}

void pattern_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const std::string arg = value_of(argc, argv, index, "\" found without motif");
  if (arg.find_first_of("#@") == std::string::npos) {
    command_line_error({" pattern \"", arg, "\"  doesn't have any \"#\" or \"@\" symbol"});
  }
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = arg.find(',', start);
    pieces.push_back(arg.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    if (pieces.size() == kMaxPatterns) {
      // The usage screen shows the list as far as it was read.
      store_patterns_as_read(pieces);
      command_line_error({" pattern \"", opt, "\" has too many seeds"});
    }
    start = comma + 1;
  }
  set_patterns(pieces);
  for (const std::string& piece : pieces) {
    // A pattern without '#' or '@' would make every pair of windows a hit.
    if (piece.find_first_of("#@") == std::string::npos) {
      command_line_error({" pattern \"", piece, "\"  doesn't have any \"#\" or \"@\" symbol"});
    }
    int64_t weight = 0;
    for (char c : piece) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    // Its index would need 2^weight entries per query chunk.
    if (weight > kMaxPatternWeight) {
      command_line_error({" pattern \"", piece, "\" is too heavy (more than 30 bits of weight)"});
    }
  }
}

void output_option(int argc, char** argv, int* index) {
  const char* name = value_of(argc, argv, index, "\" found without filename");
  FILE* f = std::fopen(name, "w");
  if (f == nullptr) command_line_error({"Can't create file \"", name, "\""});
  if (gv_output != nullptr) std::fclose(gv_output);
  gv_output = f;
}

void sort_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const int64_t v = integer_option(argc, argv, index, 0, 89);
  if (v % 10 == 9) option_error(opt, "\" is followed by integers outside the range");
  gv_sort_code = v;
  gv_sort_family = v / 10;
  gv_sort_criterion = v % 10;
}

bool is(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

// Options whose value is one integer or one real stored as it is, with its accepted range.
struct integer_setting {
  const char* short_form;
  const char* long_form;
  int64_t* target;
  int64_t lo, hi;
};
const integer_setting kIntegerSettings[] = {
    {"-d", "--display", &gv_display_mode, 0, 7},
    {"-r", "--reverse", &gv_strand_mode, 0, 2},
    {"-T", "--Tandems", &gv_tandem_distance, 0, kInt32Max},
    {"-O", "--nbO", &gv_output_limit, 1, kInt32Max},
    {"-S", "--nbs", &gv_selected_chunk, 0, kInt32Max},
    {"-X", "--Xdrop", &gv_xdrop, 0, 100},
    {"-c", "--hitcriterion", &gv_hit_criterion, 1, 2},
    {"-m", "--mutations", &gv_mutation_rate, 0, 99},
    {"-a", "--alpha", &gv_alpha, 1, 99},
    {"-i", "--indels", &gv_indel_rate, 0, 100},
    {"-P", "--threads", &gv_threads, 1, 256},
    {"--first-length", "--first-length", &gv_first_length, 1, kMaxSequenceLength},
    {"--second-length", "--second-length", &gv_second_length, 1, kMaxSequenceLength},
};

struct real_setting {
  const char* short_form;
  const char* long_form;
  double* target;
  double lo, hi;
};
const real_setting kRealSettings[] = {
    {"-E", "--Expectation", &gv_evalue, 1e-100, 1e10},
    {"-w", "--window", &gv_window_coef, 0, 1e16},
    {"-e", "--entropy", &gv_entropy_min, 0, 6},
    {"-t", "--trim", &gv_trim, 0, 1e100},
};

void help_option(int, char**, int*) {
  print_usage(stderr);
  end_process(0);
}

void version_option(int, char**, int*) {
  std::fprintf(stderr, "version 1.14\n");
  end_process(0);
}

void lowercase_option(int, char**, int*) { gv_mask_lowercase = true; }

void standard_option(int, char**, int*) { gv_standard = true; }

void quiet_option(int, char**, int*) { gv_quiet = true; }

void dotplot_option(int argc, char** argv, int* index) {
  gv_dotplot_path = value_of(argc, argv, index, "\" found without filename");
}

void first_composition_option(int argc, char** argv, int* index) {
  gv_first_composition_path = value_of(argc, argv, index, "\" found without filename");
}

void matrix_option(int argc, char** argv, int* index) {
  apply_scoring_preset(integer_option(argc, argv, index, 0, kPresetCount - 1));
}

void gaps_option(int argc, char** argv, int* index) {
  integer_pair_option(argc, argv, index, -100000, 100000, gv_gap_open, gv_gap_extend);
  if (gv_gap_open > 0 || gv_gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    gv_gap_open = -abs64(gv_gap_open);
    gv_gap_extend = -abs64(gv_gap_extend);
  }
}

void lambda_option(int argc, char** argv, int* index) {
  real_pair_option(argc, argv, index, 1e-9, 1e9, gv_lambda, gv_K);
}

void windows_option(int argc, char** argv, int* index) {
  integer_pair_option(argc, argv, index, 0, kInt32Max, gv_window_min, gv_window_max);
}

// Options with their own handling.
struct special_option {
  const char* short_form;
  const char* long_form;
  void (*apply)(int argc, char** argv, int* index);
};
const special_option kSpecialOptions[] = {
    {"-h", "--help", help_option},
    {"-l", "--lowercase", lowercase_option},
    {"-s", "--sort", sort_option},
    {"-o", "--output", output_option},
    {"-M", "--Matrix", matrix_option},
    {"-C", "--Costs", costs_option},
    {"-G", "--Gaps", gaps_option},
    {"-L", "--Lambda", lambda_option},
    {"-W", "--Windows", windows_option},
    {"-p", "--pattern", pattern_option},
    {"-v", "--version", version_option},
    {"-F", "--standard", standard_option},
    {"-q", "--quiet", quiet_option},
    {"--dotplot", "--dotplot", dotplot_option},
    {"--first-composition", "--first-composition", first_composition_option},
};

}  // namespace

void parse_option(int argc, char** argv, int* index) {
  const char* a = argv[*index];
  for (const integer_setting& s : kIntegerSettings) {
    if (is(a, s.short_form, s.long_form)) {
      *s.target = integer_option(argc, argv, index, s.lo, s.hi);
      return;
    }
  }
  for (const real_setting& s : kRealSettings) {
    if (is(a, s.short_form, s.long_form)) {
      *s.target = real_option(argc, argv, index, s.lo, s.hi);
      return;
    }
  }
  for (const special_option& o : kSpecialOptions) {
    if (is(a, o.short_form, o.long_form)) {
      o.apply(argc, argv, index);
      return;
    }
  }
  command_line_error({"\"", a, "\" is not a valid argument"});
}

}  // namespace velk
