// Spaced seed patterns and the key of a window.
//
// '#' requires equal bases (2 key bits), '@' equal bases or a transition (1 bit), '-' any
// bases (no bit). The pattern set is fixed by the main thread before any sequence is read
// and is read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sequence/nucleotide.h"

namespace velk {

inline constexpr int64_t kMaxPatterns = 32;
// Heaviest accepted pattern: its keys fit in 32 bits with a value to spare (seed/key_index.h).
inline constexpr int64_t kMaxPatternWeight = 30;

struct seed_patterns {
  int64_t count = 0;
  std::string gp_motif[kMaxPatterns];  // over '#', '@' and '-' after normalisation
  int64_t weight[kMaxPatterns] = {};   // key width in bits
  int64_t span[kMaxPatterns] = {};     // pattern length, jokers included
  int64_t min_span = 0;
  int64_t max_span = 0;
};

extern seed_patterns gv_seeds;

// Installs the two default patterns "###-#@-##@##" and "###--#-#--#-###".
void install_default_patterns();

// Replaces the set with `pieces` (1 to 32 strings) and normalises it: jokers stored as '-',
// weights and spans computed, patterns put in increasing order of span by exchange sort.
void set_patterns(const std::vector<std::string>& pieces);

// Stores `pieces` as they are, without normalisation (the list as far as -p read it).
void store_patterns_as_read(const std::vector<std::string>& pieces);

// The -p argument split at every comma and checked, without touching the pattern set.
struct pattern_list {
  enum class fault {
    none,
    no_symbol,  // `piece` (the whole argument, or one piece) has no '#' nor '@'
    too_many,   // a comma follows the 32nd piece; `pieces` holds the 32 read
    too_heavy,  // `piece` weighs more than kMaxPatternWeight bits
  };
  fault error = fault::none;
  std::string piece;
  std::vector<std::string> pieces;  // in the given order, possibly empty
};
// The argument's faults are found in this order: no symbol in the whole argument, too many
// pieces, then the first piece without a symbol or too heavy.
pattern_list parse_pattern_list(std::string_view argument);

// The key of the window of codes starting at `window` for pattern `i`: false when a base of
// the window (joker positions included) is not seedable. The first position ends up in the
// most significant bits.
inline bool window_key(const seed_patterns& seeds, int64_t i, const uint8_t* window, int64_t& key) {
  const std::string& m = seeds.gp_motif[i];
  const int64_t span = seeds.span[i];
  int64_t k = 0;
  for (int64_t j = 0; j < span; ++j) {
    const uint8_t c = window[j];
    if (code_unseedable[c]) return false;
    const char s = m[j];
    if (s == '#') {
      k = k * 4 + code_base[c];
    } else if (s == '@') {
      k = k * 2 + (code_base[c] & 1);
    }
  }
  key = k;
  return true;
}

}  // namespace velk
