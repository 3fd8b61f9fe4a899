#include "run/presets.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "seed/pattern.h"

namespace velk {
namespace {

// Seed patterns for comparisons of up to `up_to_pairs` first-file bases times second-file
// bases. Random hits grow as that product over 2^weight: each heavier tier keeps them, and so
// the cost, from growing as fast as the product.
struct seed_tier {
  double up_to_pairs;
  const char* patterns;
};

struct preset {
  const char* name;
  int64_t hit_criterion;         // -c
  int64_t mutation_rate;         // -m: rho and delta of the criterion follow from it
  std::optional<int64_t> xdrop;  // -X, when the preset sets it
  std::optional<double> trim;    // -t, when the preset sets it
  std::vector<seed_tier> tiers;
  bool strands_in_turn;   // gv_strands_in_turn
  bool lists_hits_ahead;  // gv_list_hits_ahead
  bool blocked_index;     // gv_blocked_index
};

// Measured on simulated pairs (README, "Presets"). fast: one spaced seed rich in transition
// positions ('@' takes a match or a transition for one bit, where '#' takes two bits for a
// match alone: at 30 % substitutions, two thirds of them transitions, an '@' passes 0.9 of
// the positions against 0.84 per bit for a '#'), of 21 bits up to about 3.2 Mb squared and
// a bit heavier each time the product of the lengths grows about five times; it finds as
// much as four or three seeds of '#'s for a third to a fifth of their CPU. An x-drop of 60
// instead of 25 carries the extensions across the bad patches of an island at 25 to 35 %
// instead of cutting it there (3 to 4 points of sensitivity on one seed; 45 finds a point
// less, 80 no more). Trimming the keys over-represented in the first file (-t 10 leaves
// about 10 sqrt(2^w) keys above the count it cuts at) drops most chains between repeat
// copies and low-complexity stretches, whose number grows as the square of the lengths: at
// 20 Mb it takes a third of the CPU off and the false-positive bases to a fifth for 0.002
// of sensitivity. near: one heavy seed with a single joker finds long blocks at up to 15 %
// whole; its weight grows with the inputs so that random hits grow more slowly than their
// product. Neither lists its scan's hits ahead on a helper thread: that cost fast 60 to
// 80 % more CPU at 2 and 5 Mb, near half as much again on 5 Mb blocks, for no shorter wall
// time.
const preset kPresets[] = {
    {"fast",
     2,
     25,
     60,
     10.0,
     {
         {1e13, "##@-@@#-@#@-@##@#"},
         {5e13, "##@-@@#-##@-@##@#"},
         {1e300, "##@-@@#-@#@@-@##@#@"},
     },
     true,
     false,
     true},
    {"near",
     2,
     15,
     std::nullopt,
     std::nullopt,
     {
         {1e13, "######-#####"},
         {2e14, "######-######"},
         {1e300, "#######-######"},
     },
     false,
     false,
     false},
};

std::string g_chosen;
std::set<std::string, std::less<>> g_given;

const preset* find_preset(std::string_view name) {
  for (const preset& p : kPresets) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

std::vector<std::string> split(const std::string& patterns) {
  std::vector<std::string> pieces(1);
  for (char c : patterns) {
    if (c == ',') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

}  // namespace

void clear_preset_choice() {
  g_chosen.clear();
  g_given.clear();
}

void note_option_given(std::string_view short_form) { g_given.emplace(short_form); }

bool option_given(std::string_view short_form) { return g_given.find(short_form) != g_given.end(); }

bool choose_preset(std::string_view name) {
  if (find_preset(name) == nullptr) return false;
  g_chosen = name;
  return true;
}

const std::string& chosen_preset() { return g_chosen; }

std::string preset_names() {
  std::string names;
  for (const preset& p : kPresets) {
    if (!names.empty()) names += " or ";
    names += p.name;
  }
  return names;
}

std::string preset_patterns(std::string_view name, int64_t first_bases, int64_t second_bases) {
  const preset* p = find_preset(name);
  if (p == nullptr) return {};
  // The product alone picks the tier: a record too short for a tier's direct key tables
  // gets the sparse index, in memory proportional to the record (seed/key_index.h).
  const double pairs = static_cast<double>(first_bases) * static_cast<double>(second_bases);
  std::size_t t = 0;
  while (t + 1 < p->tiers.size() && pairs > p->tiers[t].up_to_pairs) ++t;
  return p->tiers[t].patterns;
}

void apply_chosen_preset(int64_t first_bases, int64_t second_bases) {
  const preset* p = find_preset(g_chosen);
  if (p == nullptr) return;
  if (!option_given("-p"))
    set_patterns(split(preset_patterns(g_chosen, first_bases, second_bases)));
  if (!option_given("-c")) mutable_params().gv_hit_criterion = p->hit_criterion;
  if (!option_given("-m")) mutable_params().gv_mutation_rate = p->mutation_rate;
  if (p->xdrop && !option_given("-X")) mutable_params().gv_xdrop = *p->xdrop;
  if (p->trim && !option_given("-t")) mutable_params().gv_trim = *p->trim;
  mutable_params().gv_strands_in_turn = p->strands_in_turn;
  mutable_params().gv_list_hits_ahead = p->lists_hits_ahead;
  mutable_params().gv_blocked_index = p->blocked_index;
}

void print_preset_usage(FILE* out) {
  std::fprintf(out,
               "      --preset <name> settings for a kind of comparison; the options given\n"
               "               keep their values, before or after it:\n"
               "                 fast : divergent genomes (20 to 35 %% substitutions):\n"
               "                        seeds heavier as the inputs grow\n"
               "                 near : close genomes (up to 15 %%): one heavy seed\n"
               "               (the run report shows the seed patterns chosen)\n");
}

}  // namespace velk
