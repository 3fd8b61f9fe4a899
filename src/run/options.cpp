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
#include "base/parameters.h"
#include "seed/pattern.h"

namespace velk {
namespace {

constexpr int64_t kInt32Max = 2147483647;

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

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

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
    {"-d", "--display", &gv_display_mode, 0, 5},
    {"-r", "--reverse", &gv_strand_mode, 0, 2},
    {"-T", "--Tandems", &gv_tandem_distance, 0, kInt32Max},
    {"-O", "--nbO", &gv_output_limit, 1, kInt32Max},
    {"-S", "--nbs", &gv_selected_chunk, 0, kInt32Max},
    {"-X", "--Xdrop", &gv_xdrop, 0, 100},
    {"-c", "--hitcriterion", &gv_hit_criterion, 1, 2},
    {"-m", "--mutations", &gv_mutation_rate, 0, 99},
    {"-a", "--alpha", &gv_alpha, 1, 99},
    {"-i", "--indels", &gv_indel_rate, 0, 100},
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
    {"-h", "--help", help_option},       {"-l", "--lowercase", lowercase_option},
    {"-s", "--sort", sort_option},       {"-o", "--output", output_option},
    {"-M", "--Matrix", matrix_option},   {"-C", "--Costs", costs_option},
    {"-G", "--Gaps", gaps_option},       {"-L", "--Lambda", lambda_option},
    {"-W", "--Windows", windows_option}, {"-p", "--pattern", pattern_option},
    {"-v", "--version", version_option},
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

void print_usage(FILE* out) {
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
               "                  5 : Display PSL file output\n");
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
  const char* two =
      "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)  %2ld : "
      "[%3ld,%3ld,%3ld],(%3ld,%3ld)\n";
  for (int i = 0; i < 4; i += 2) {
    const scoring_preset& a = kScoringPresets[i];
    const scoring_preset& b = kScoringPresets[i + 1];
    std::fprintf(out, two, static_cast<int64_t>(i), a.match, a.transversion, a.transition,
                 a.gap_open, a.gap_extend, static_cast<int64_t>(i + 1), b.match, b.transversion,
                 b.transition, b.gap_open, b.gap_extend);
  }
  const scoring_preset& p4 = kScoringPresets[4];
  std::fprintf(out, "               %2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)\n", int64_t{4}, p4.match,
               p4.transversion, p4.transition, p4.gap_open, p4.gap_extend);
  std::fprintf(out,
               "      -C <int>[,<int>[,<int>[,<int>]]]\n"
               "               reset match/mismatch/transistion/other Costs (penalties)\n"
               "               you can also give the 16 values of matrix (ACGT order)\n");
  std::fprintf(out, "      -G <int>,<int> reset Gap opening/extension penalties\n");
  std::fprintf(out, "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n");
  std::fprintf(out, "      -X <int>  Xdrop threshold score (default %ld)\n", gv_xdrop);
  std::fprintf(out, "      -E <int>  E-value threshold (default %1.2g)\n", gv_evalue);
  std::fprintf(out,
               "      -e <real> low complexity filter :\n"
               "                minimal allowed Entropy of trinucleotide distribution\n"
               "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
               gv_entropy_min);
  std::fprintf(out, "%s", separator);
  std::fprintf(out, "      -O <int> limit number of Output alignments (default %ld)\n",
               gv_output_limit);
  std::fprintf(out,
               "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
               "                 * use 0 to select the full first multi-fasta file\n",
               gv_selected_chunk);
  std::fprintf(out,
               "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
               "               valid for single sequence comparison only (default %ld bp)\n",
               gv_tandem_distance);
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
    std::fprintf(out, "%s%c", gv_seeds.gp_motif[i].c_str(), i + 1 < gv_seeds.count ? ',' : '"');
  }
  std::fprintf(out, ")\n");
  std::fprintf(out,
               "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default "
               "%ld)\n",
               gv_hit_criterion);
  std::fprintf(out, "%s", separator);
  std::fprintf(out,
               "      -t <real> Trim out over-represented seeds codes\n"
               "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
               gv_trim);
  std::fprintf(out, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", gv_alpha);
  std::fprintf(out, "      -i <int> Indel rate (%%)                  (default %ld%%)\n",
               gv_indel_rate);
  std::fprintf(out, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
               gv_mutation_rate);
  std::fprintf(out, "%s", separator);
  std::fprintf(out,
               "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
               "                     alignments (default <%ld,%ld>)\n",
               gv_window_min, gv_window_max);
  std::fprintf(out,
               "      -w <real> Window size coefficient for post-processing and grouping\n"
               "                alignments (default %g)\n"
               "                NOTE : -w 0 disables post-processing\n",
               gv_window_coef);
}

}  // namespace velk
