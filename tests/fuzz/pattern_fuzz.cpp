// libFuzzer harness of the seed-pattern list parser: the input is a -p argument. A list it
// accepts must normalise into a sorted, well-formed pattern set whose keys fit their weight.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "seed/pattern.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  const std::string_view argument(reinterpret_cast<const char*>(data), size);
  const pattern_list list = parse_pattern_list(argument);
  using fault = pattern_list::fault;
  if (list.error == fault::too_many) {
    check(static_cast<int64_t>(list.pieces.size()) == kMaxPatterns);
    return 0;
  }
  if (list.error != fault::none) {
    check(list.error == fault::no_symbol || list.error == fault::too_heavy);
    return 0;
  }
  check(!list.pieces.empty() && static_cast<int64_t>(list.pieces.size()) <= kMaxPatterns);
  set_patterns(list.pieces);
  check(gv_seeds.count == static_cast<int64_t>(list.pieces.size()));
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    const std::string& m = gv_seeds.gp_motif[i];
    int64_t weight = 0;
    for (char c : m) {
      check(c == '#' || c == '@' || c == '-');
      weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    }
    check(weight == gv_seeds.weight[i] && weight >= 1 && weight <= kMaxPatternWeight);
    check(gv_seeds.span[i] == static_cast<int64_t>(m.size()));
    check(i == 0 || gv_seeds.span[i - 1] <= gv_seeds.span[i]);
    check(gv_seeds.min_span <= gv_seeds.span[i] && gv_seeds.span[i] <= gv_seeds.max_span);
    // A window of A, C, G, T codes always has a key, below 2^weight.
    std::vector<uint8_t> window(static_cast<size_t>(gv_seeds.span[i]));
    for (size_t j = 0; j < window.size(); ++j) window[j] = static_cast<uint8_t>((j * 7 + size) % 4);
    int64_t key = -1;
    check(window_key(gv_seeds, i, window.data(), key));
    check(key >= 0 && key < (int64_t{1} << weight));
  }
  return 0;
}
