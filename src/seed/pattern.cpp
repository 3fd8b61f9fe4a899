/*
 * Holds the process-wide pattern set and turns a list of pattern strings into it. Parsing only
 * splits and checks the argument, so a rejected one leaves the set as it was. Installing builds a
 * complete new set, normalised and sorted by span, before it replaces the old one.
 */
#include "seed/pattern.h"

#include <algorithm>
#include <utility>

namespace velk {

seed_patterns gv_seeds;

namespace {

void update_span_bounds(seed_patterns& s) {
  s.min_span = s.span[0];
  s.max_span = s.span[0];
  for (int64_t i = 1; i < s.count; ++i) {
    s.min_span = std::min(s.min_span, s.span[i]);
    s.max_span = std::max(s.max_span, s.span[i]);
  }
}

}  // namespace

void install_default_patterns() {
  gv_seeds = seed_patterns{};
  // Weights, spans and bounds are written out here, so they must change with the motifs: eight '#'
  // and two '@' give 8 * 2 + 2 = 18 bits.
  gv_seeds.count = 2;
  gv_seeds.gp_motif[0] = "###-#@-##@##";
  gv_seeds.weight[0] = 18;
  gv_seeds.span[0] = 12;
  gv_seeds.gp_motif[1] = "###--#-#--#-###";
  gv_seeds.weight[1] = 18;
  gv_seeds.span[1] = 15;
  gv_seeds.min_span = 12;
  gv_seeds.max_span = 15;
}

// Weights, spans and their bounds keep their earlier values.
void store_patterns_as_read(const std::vector<std::string>& pieces) {
  gv_seeds.count = static_cast<int64_t>(pieces.size());
  for (int64_t i = 0; i < gv_seeds.count; ++i) gv_seeds.gp_motif[i] = pieces[i];
}

pattern_list parse_pattern_list(std::string_view argument) {
  pattern_list r;
  if (argument.find_first_of("#@") == std::string_view::npos) {
    r.error = pattern_list::fault::no_symbol;
    r.piece = argument;
    return r;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = argument.find(',', start);
    r.pieces.emplace_back(
        argument.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    // Tested only once a comma is found, so 32 pieces pass but 32 pieces with a trailing comma do
    // not.
    if (static_cast<int64_t>(r.pieces.size()) == kMaxPatterns) {
      r.error = pattern_list::fault::too_many;
      return r;
    }
    start = comma + 1;
  }
  for (const std::string& piece : r.pieces) {
    // A pattern without '#' or '@' would make every pair of windows a hit.
    if (piece.find_first_of("#@") == std::string::npos) {
      r.error = pattern_list::fault::no_symbol;
      r.piece = piece;
      return r;
    }
    int64_t weight = 0;
    for (char c : piece) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    // Its index would need 2^weight entries per query chunk.
    if (weight > kMaxPatternWeight) {
      r.error = pattern_list::fault::too_heavy;
      r.piece = piece;
      return r;
    }
  }
  return r;
}

void set_patterns(const std::vector<std::string>& pieces) {
  seed_patterns s;
  s.count = static_cast<int64_t>(pieces.size());
  for (int64_t i = 0; i < s.count; ++i) {
    std::string m = pieces[i];
    int64_t weight = 0;
    for (char& ch : m) {
      if (ch == '#') {
        weight += 2;
      } else if (ch == '@') {
        weight += 1;
      } else {
        ch = '-';
      }
    }
    s.gp_motif[i] = std::move(m);
    s.weight[i] = weight;
    // Outer jokers count too: "#--" has span 3.
    s.span[i] = static_cast<int64_t>(s.gp_motif[i].size());
  }
  // The exchange sort fixes the exact order of patterns of equal span.
  for (int64_t j = 1; j < s.count; ++j) {
    // Not a stable sort: spans 5, 5, 3 become 3, 5, 5 with the two fives exchanged, so a library
    // sort could change the pattern numbering.
    for (int64_t k = 0; k < j; ++k) {
      if (s.span[j] < s.span[k]) {
        std::swap(s.gp_motif[j], s.gp_motif[k]);
        std::swap(s.weight[j], s.weight[k]);
        std::swap(s.span[j], s.span[k]);
      }
    }
  }
  update_span_bounds(s);
  gv_seeds = std::move(s);
}

}  // namespace velk
