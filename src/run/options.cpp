/*
 * Turns one command-line option and its value into checked parameters. read_option answers help
 * and version itself and passes other arguments to read_one, which looks them up in three tables:
 * plain integers, plain reals, and options with a handler of their own. The readers return plain
 * values and throw option_failure on an error; read_option catches it and returns it as an
 * outcome, on which parse_option acts. The index they pass along starts on the option and is left
 * on its value. quiet_requested makes a separate pass over the arguments, using the same tables to
 * step over values.
 */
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
#include "run/presets.h"
#include "run/usage.h"
#include "seed/pattern.h"

namespace velk {
namespace {

// Lengths given for the statistics: large enough for any genome, small enough that the
// products of the E-value formula stay finite.
constexpr int64_t kMaxSequenceLength = int64_t{1} << 50;

// An option error on its way to read_option, which returns it as a value: the readers below
// stay plain functions that return what they read.
struct option_failure {
  // Owned copies: the views given to fail may point into strings local to the reader, which are
  // destroyed as the exception unwinds.
  std::vector<std::string> pieces;
};

[[noreturn]] void fail(std::initializer_list<std::string_view> pieces) {
  option_failure f;
  for (std::string_view p : pieces) f.pieces.emplace_back(p);
  throw f;
}

// `text` begins with the quote that closes the option's name: "-X" with `" found without argument`
// reads `"-X" found without argument` once the pieces are joined.
[[noreturn]] void option_error(std::string_view opt, std::string_view text) {
  fail({"\"", opt, text});
}

// The argument after the option, or the "found without ..." error.
const char* value_of(int argc, char** argv, int* index, std::string_view what) {
  // The error names the option, so it is raised before the index moves. The next argument is taken
  // even when it begins with '-', which lets negative numbers such as "-C -5" through.
  if (*index + 1 >= argc) option_error(argv[*index], what);
  ++*index;
  return argv[*index];
}

// Reads a signed 64-bit decimal integer at the start of `text` (leading white space and a
// sign allowed); returns where it stops, or null when no digit is read or on overflow.
const char* scan_number(const char* text, int64_t& value) {
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would make
  // a good number look out of range.
  errno = 0;
  char* stop = nullptr;
  const long long v = std::strtoll(text, &stop, 10);
  if (stop == text || errno == ERANGE) return nullptr;
  value = v;
  return stop;
}

// Likewise for a decimal real (exponents allowed). Null on overflow or underflow, and for
// NaN, infinities and hexadecimal forms: the first two would pass every range test, and
// none of them is a decimal number.
const char* scan_number(const char* text, double& value) {
  errno = 0;
  char* stop = nullptr;
  const double v = std::strtod(text, &stop);
  if (stop == text || errno == ERANGE || !std::isfinite(v)) return nullptr;
  // strtod reads "0x10" as 16 and stops after all four characters, so only the text it consumed
  // tells that the form was hexadecimal.
  if (std::string_view(text, static_cast<std::size_t>(stop - text)).find_first_of("xX") !=
      std::string_view::npos) {
    return nullptr;
  }
  value = v;
  return stop;
}

// A number that is the whole text: "12x", "1,000" and, for an integer, "1e2" are not.
template <class T>
bool read_whole(const char* text, T& value) {
  // The number is stored before the end is checked: "12x" returns false with 12 already in
  // `value`, so callers use it only when this returns true.
  const char* end = scan_number(text, value);
  return end != nullptr && *end == '\0';
}

int64_t integer_option(int argc, char** argv, int* index, int64_t lo, int64_t hi) {
  // Copied before value_of advances the index; afterwards argv[*index] is the value, and the
  // messages must name the option.
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  int64_t v;
  if (!read_whole(text, v)) {
    option_error(opt, "\" is not followed by an integer or by an integer outside the range");
  }
  // Both bounds are accepted. Text that overflows 64 bits does not get this far: read_whole has
  // already refused it with the other message.
  if (v < lo || v > hi) option_error(opt, "\" is followed by an integer outside the range");
  return v;
}

double real_option(int argc, char** argv, int* index, double lo, double hi) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  double v;
  if (!read_whole(text, v)) option_error(opt, "\" is not followed by a double");
  // These comparisons can be trusted to refuse what lies outside because scan_number lets no NaN
  // through, for which both would be false.
  if (v < lo || v > hi) option_error(opt, "\" is followed by a double outside the range");
  return v;
}

// The wording that differs between integer and real pairs, so that pair_option can serve both.
struct pair_messages {
  const char* unreadable;
  const char* outside;
};
constexpr pair_messages kIntegerPairMessages = {"\" is not followed by an <int>,<int>",
                                                "\" is followed by integers  outside the range"};
constexpr pair_messages kRealPairMessages = {"\" is not followed by an <real>,<real>",
                                             "\" is followed by reals outside the range"};

// Two numbers separated by a comma and nothing else, each in [lo, hi].
template <class T>
void pair_option(int argc, char** argv, int* index, T lo, T hi, T& a, T& b,
                 const pair_messages& messages) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  T x, y;
  // The first number stops at the comma and the second must use up the rest: "11,3" gives 11 and
  // 3, while "11", "11;3" and "11,3,2" are refused.
  const char* comma = scan_number(text, x);
  if (comma == nullptr || *comma != ',' || !read_whole(comma + 1, y)) {
    option_error(opt, messages.unreadable);
  }
  if (x < lo || x > hi || y < lo || y > hi) option_error(opt, messages.outside);
  // Stored only once both numbers have passed, so a refused pair leaves the caller's variables as
  // they were.
  a = x;
  b = y;
}

// Takes one to four costs, in the order match, mismatch, transition, other, or the 16 values of a
// full matrix. Costs left out are derived from those given.
void costs_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const char* text = value_of(argc, argv, index, "\" found without argument");
  parameters& p = mutable_params();
  int64_t* const first_four[4] = {&p.gv_match_cost, &p.gv_mismatch_cost, &p.gv_transition_cost,
                                  &p.gv_other_cost};
  int64_t values[16];
  int n = 0;
  const char* at = text;
  while (true) {
    // Tested before the next element is read, so `values` is not overrun. A comma after the
    // sixteenth value is enough to fail.
    if (n == 16) fail({" -\"", opt, "\" has too many arguments"});
    int64_t v;
    const char* end = scan_number(at, v);
    // Each element ends at a comma or at the end; values outside 32 bits would be truncated
    // by the table, so they are rejected too.
    if (end == nullptr || (*end != ',' && *end != '\0') || v < -kInt32Max - 1 || v > kInt32Max) {
      option_error(opt, "\" is not followed by a list of integers");
    }
    values[n] = v;
    if (n < 4) *first_four[n] = v;
    ++n;
    if (*end == '\0') break;
    at = end + 1;
  }
  if (n == 16) {
    build_score_table_from_matrix(values);
    return;
  }
  if (n > 4) fail({" -\"", opt, "\" has an incorrect number of arguments"});
  // Signs are settled before missing costs are filled in, since the fill copies or negates the
  // values given. "-C -5" first makes the match cost 5, then sets the three others to -5.
  if (p.gv_match_cost < 0) {
    warning("match costs are converted into positive value");
    p.gv_match_cost = abs64(p.gv_match_cost);
  }
  // One positive cost sends all three through -abs64, which leaves those already negative or zero
  // unchanged.
  if (p.gv_mismatch_cost > 0 || p.gv_transition_cost > 0 || p.gv_other_cost > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    p.gv_mismatch_cost = -abs64(p.gv_mismatch_cost);
    p.gv_transition_cost = -abs64(p.gv_transition_cost);
    p.gv_other_cost = -abs64(p.gv_other_cost);
  }
  p.gv_full_matrix = false;
  // "5,-4" gives -4 for mismatch, transition and other; "5,-4,-3" keeps -3 for transitions and
  // gives the others the mismatch cost, -4.
  if (n == 1) p.gv_mismatch_cost = p.gv_transition_cost = p.gv_other_cost = -p.gv_match_cost;
  if (n == 2) p.gv_transition_cost = p.gv_other_cost = p.gv_mismatch_cost;
  if (n == 3) p.gv_other_cost = p.gv_mismatch_cost;
  build_score_table_from_costs();
}

void pattern_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const std::string arg = value_of(argc, argv, index, "\" found without motif");
  const pattern_list list = parse_pattern_list(arg);
  using fault = pattern_list::fault;
  // Handled first because fail throws: an overlong list must not reach set_patterns below.
  if (list.error == fault::too_many) {
    // The usage screen shows the list as far as it was read.
    store_patterns_as_read(list.pieces);
    fail({" pattern \"", arg, "\" has too many seeds"});
  }
  // An argument that yields no pieces keeps the current patterns. The pieces that were read are
  // set before the two remaining faults are reported.
  if (!list.pieces.empty()) set_patterns(list.pieces);
  if (list.error == fault::no_symbol) {
    fail({" pattern \"", list.piece, "\"  doesn't have any \"#\" or \"@\" symbol"});
  }
  if (list.error == fault::too_heavy) {
    fail({" pattern \"", list.piece, "\" is too heavy (more than 30 bits of weight)"});
  }
}

// The file is opened once every option has been read, so that a later -o or a later error
// leaves this one alone.
void output_option(int argc, char** argv, int* index) {
  mutable_params().gv_output_path = value_of(argc, argv, index, "\" found without filename");
}

void sort_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const int64_t v = integer_option(argc, argv, index, 0, 89);
  // The tens digit is the family and the units digit the criterion, which stops at 8: 47 gives
  // family 4 and criterion 7, while 49 is refused.
  if (v % 10 == 9) option_error(opt, "\" is followed by integers outside the range");
  parameters& p = mutable_params();
  p.gv_sort_code = v;
  p.gv_sort_family = v / 10;
  p.gv_sort_criterion = v % 10;
}

bool is(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

// Options whose value is one integer or one real stored as it is, with its accepted range.
struct integer_setting {
  const char* short_form;
  const char* long_form;
  // A pointer to member, so one row names both the option and the parameter it fills, and read_one
  // needs no code per option.
  int64_t parameters::*target;
  int64_t lo, hi;
};
// Both read_one and takes_value search this table, so a new row is parsed and its value skipped by
// quiet_requested without further change. An option without a short form repeats its long one.
const integer_setting kIntegerSettings[] = {
    {"-d", "--display", &parameters::gv_display_mode, 0, 7},
    {"-r", "--reverse", &parameters::gv_strand_mode, 0, 2},
    {"-T", "--Tandems", &parameters::gv_tandem_distance, 0, kInt32Max},
    {"-O", "--nbO", &parameters::gv_output_limit, 1, kInt32Max},
    {"-S", "--nbs", &parameters::gv_selected_chunk, 0, kInt32Max},
    {"-X", "--Xdrop", &parameters::gv_xdrop, 0, 100},
    {"-c", "--hitcriterion", &parameters::gv_hit_criterion, 1, 2},
    {"-m", "--mutations", &parameters::gv_mutation_rate, 0, 99},
    {"-a", "--alpha", &parameters::gv_alpha, 1, 99},
    {"-i", "--indels", &parameters::gv_indel_rate, 0, 100},
    {"-P", "--threads", &parameters::gv_threads, 1, 256},
    {"--first-length", "--first-length", &parameters::gv_first_length, 1, kMaxSequenceLength},
    {"--second-length", "--second-length", &parameters::gv_second_length, 1, kMaxSequenceLength},
};

// Separate from integer_setting because the member pointer and the bounds have another type.
struct real_setting {
  const char* short_form;
  const char* long_form;
  double parameters::*target;
  double lo, hi;
};
const real_setting kRealSettings[] = {
    {"-E", "--Expectation", &parameters::gv_evalue, 1e-100, 1e10},
    {"-w", "--window", &parameters::gv_window_coef, 0, 1e16},
    {"-e", "--entropy", &parameters::gv_entropy_min, 0, 6},
    {"-t", "--trim", &parameters::gv_trim, 0, 1e100},
};

void preset_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  const std::string name = value_of(argc, argv, index, "\" found without argument");
  // An unknown name is answered with the list of valid ones.
  if (!choose_preset(name)) {
    fail({"\"", opt, "\" is followed by \"", name, "\", which is not a preset: ", preset_names()});
  }
}

// The handlers of options without a value ignore the arguments but keep the signature that
// special_option::apply requires, and leave the index on the option itself.
void lowercase_option(int, char**, int*) { mutable_params().gv_mask_lowercase = true; }

void standard_option(int, char**, int*) { mutable_params().gv_standard = true; }

void quiet_option(int, char**, int*) { mutable_params().gv_quiet = true; }

void dotplot_option(int argc, char** argv, int* index) {
  mutable_params().gv_dotplot_path = value_of(argc, argv, index, "\" found without filename");
}

void first_composition_option(int argc, char** argv, int* index) {
  mutable_params().gv_first_composition_path =
      value_of(argc, argv, index, "\" found without filename");
}

void calibrated_option(int, char**, int*) { mutable_params().gv_calibrated = true; }

void split_joins_option(int, char**, int*) { mutable_params().gv_split_joins = true; }

void drop_contained_option(int, char**, int*) { mutable_params().gv_drop_contained = true; }

void matrix_option(int argc, char** argv, int* index) {
  // The range check keeps the number within 0 to kPresetCount - 1 before it is used to choose a
  // scoring preset.
  apply_scoring_preset(integer_option(argc, argv, index, 0, kPresetCount - 1));
}

void gaps_option(int argc, char** argv, int* index) {
  parameters& p = mutable_params();
  pair_option<int64_t>(argc, argv, index, -100000, 100000, p.gv_gap_open, p.gv_gap_extend,
                       kIntegerPairMessages);
  // Either value being positive converts both: "16,4" and "-16,4" both end as -16 and -4. Zero is
  // kept without a warning.
  if (p.gv_gap_open > 0 || p.gv_gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    p.gv_gap_open = -abs64(p.gv_gap_open);
    p.gv_gap_extend = -abs64(p.gv_gap_extend);
  }
}

void lambda_option(int argc, char** argv, int* index) {
  parameters& p = mutable_params();
  // Lambda comes first, then K. The lower bound of 1e-9 keeps both strictly positive.
  pair_option<double>(argc, argv, index, 1e-9, 1e9, p.gv_lambda, p.gv_K, kRealPairMessages);
}

void windows_option(int argc, char** argv, int* index) {
  const std::string opt = argv[*index];
  // Read into locals because the order of the two is checked after pair_option returns; a refused
  // pair must not reach the parameters.
  int64_t min = 0, max = 0;
  pair_option<int64_t>(argc, argv, index, 0, kInt32Max, min, max, kIntegerPairMessages);
  // Grouping would never find a window; the usage screen keeps showing the valid ones.
  if (min > max) option_error(opt, "\" is followed by a minimum above its maximum");
  parameters& p = mutable_params();
  p.gv_window_min = min;
  p.gv_window_max = max;
}

// Options with their own handling.
struct special_option {
  const char* short_form;
  const char* long_form;
  // Must agree with whether `apply` moves the index: takes_value reports it, and a wrong value
  // would make quiet_requested skip an option or read a value as one.
  bool has_value;
  void (*apply)(int argc, char** argv, int* index);
};
const special_option kSpecialOptions[] = {
    {"-l", "--lowercase", false, lowercase_option},
    {"-s", "--sort", true, sort_option},
    {"-o", "--output", true, output_option},
    {"-M", "--Matrix", true, matrix_option},
    {"-C", "--Costs", true, costs_option},
    {"-G", "--Gaps", true, gaps_option},
    {"-L", "--Lambda", true, lambda_option},
    {"-W", "--Windows", true, windows_option},
    {"-p", "--pattern", true, pattern_option},
    {"-F", "--standard", false, standard_option},
    {"-q", "--quiet", false, quiet_option},
    {"--dotplot", "--dotplot", true, dotplot_option},
    {"--first-composition", "--first-composition", true, first_composition_option},
    {"--preset", "--preset", true, preset_option},
    {"--calibrated", "--calibrated", false, calibrated_option},
    {"--drop-contained", "--drop-contained", false, drop_contained_option},
    {"--split-joins", "--split-joins", false, split_joins_option},
};

// The first matching row wins. The option is noted under its short form whichever spelling was
// used, and before its value is read.
void read_one(int argc, char** argv, int* index) {
  const char* a = argv[*index];
  for (const integer_setting& s : kIntegerSettings) {
    if (is(a, s.short_form, s.long_form)) {
      note_option_given(s.short_form);
      mutable_params().*s.target = integer_option(argc, argv, index, s.lo, s.hi);
      return;
    }
  }
  for (const real_setting& s : kRealSettings) {
    if (is(a, s.short_form, s.long_form)) {
      note_option_given(s.short_form);
      mutable_params().*s.target = real_option(argc, argv, index, s.lo, s.hi);
      return;
    }
  }
  for (const special_option& o : kSpecialOptions) {
    if (is(a, o.short_form, o.long_form)) {
      note_option_given(o.short_form);
      o.apply(argc, argv, index);
      return;
    }
  }
  fail({"\"", a, "\" is not a valid argument"});
}

// Unknown arguments count as having no value; quiet_requested steps past them, and read_one is
// where they are reported.
bool takes_value(const char* a) {
  for (const integer_setting& s : kIntegerSettings) {
    if (is(a, s.short_form, s.long_form)) return true;
  }
  for (const real_setting& s : kRealSettings) {
    if (is(a, s.short_form, s.long_form)) return true;
  }
  for (const special_option& o : kSpecialOptions) {
    if (is(a, o.short_form, o.long_form)) return o.has_value;
  }
  return false;
}

}  // namespace

option_outcome read_option(int argc, char** argv, int* index) {
  const char* a = argv[*index];
  // Help and version are answered here because they stand in none of the tables, and read_one
  // would call them invalid.
  if (is(a, "-h", "--help")) return {option_outcome::action::help, {}};
  if (is(a, "-v", "--version")) return {option_outcome::action::version, {}};
  try {
    read_one(argc, argv, index);
  } catch (option_failure& f) {
    // Only option_failure is turned into an outcome; other exceptions, such as a failed
    // allocation, pass through to the caller.
    return {option_outcome::action::error, std::move(f.pieces)};
  }
  // A default outcome means proceed, with no message.
  return {};
}

void parse_option(int argc, char** argv, int* index) {
  option_outcome r = read_option(argc, argv, index);
  switch (r.what) {
    case option_outcome::action::proceed:
      return;
    case option_outcome::action::help:
      print_usage(stderr);
      // There is no break after this call or the next end_process: the switch counts on it not
      // returning, or help would run on into version.
      end_process(0);
    case option_outcome::action::version:
      std::fprintf(stderr, "version 1.14\n");
      end_process(0);
    case option_outcome::action::error:
      report_command_line_error(r.message);
  }
}

bool quiet_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Arguments that do not begin with '-', the empty string included, are passed over without
    // ending the search.
    if (argv[i][0] != '-') continue;
    if (is(argv[i], "-q", "--quiet")) return true;
    // -h and -v end the reading there.
    if (is(argv[i], "-h", "--help") || is(argv[i], "-v", "--version")) return false;
    // Skips the value so that it is not taken for an option: in "-o -q", "-q" is the output file's
    // name and does not ask for quiet.
    if (takes_value(argv[i])) ++i;
  }
  return false;
}

}  // namespace velk
