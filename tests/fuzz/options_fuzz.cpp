// libFuzzer harness of the option parser: the input is an argument vector whose arguments
// are separated by NUL bytes. Every outcome must come back as a value, leave the parameters
// consistent, and leave the argument index on the option or its value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "run/options.h"
#include "run/usage.h"
#include "seed/pattern.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

FILE* null_stream() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

void check_parameters() {
  using namespace velk;
  check(params().gv_window_min >= 0 && params().gv_window_min <= params().gv_window_max);
  check(params().gv_sort_code >= 0 && params().gv_sort_code <= 89 &&
        params().gv_sort_code % 10 != 9);
  check(params().gv_sort_family == params().gv_sort_code / 10 &&
        params().gv_sort_criterion == params().gv_sort_code % 10);
  check(params().gv_display_mode >= 0 && params().gv_display_mode <= 7);
  check(params().gv_gap_open <= 0 && params().gv_gap_extend <= 0);
  check(params().gv_evalue >= 1e-100 && params().gv_evalue <= 1e10);
  check(gv_seeds.count >= 1 && gv_seeds.count <= kMaxPatterns);
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    check(gv_seeds.span[i] == static_cast<int64_t>(gv_seeds.gp_motif[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  std::vector<std::string> args{"velk"};
  args.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  install_default_patterns();
  reset_parameters();
  check(!quiet_requested(argc, argv.data()) || argc > 1);
  mutable_params().gv_quiet = true;  // the -C and -G warnings would only slow the run down
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    const int at = i;
    const option_outcome r = read_option(argc, argv.data(), &i);
    check(i == at || i == at + 1);
    check(i < argc);
    if (r.what == option_outcome::action::error) {
      check(!r.message.empty());
      // The program prints the usage screen after an error: with whatever was stored.
      print_usage(null_stream());
      break;
    }
    if (r.what != option_outcome::action::proceed) break;
    check_parameters();
  }
  return 0;
}
