#include "sequence/composition.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "sequence/nucleotide.h"
#include "stats/karlin.h"

namespace velk {
namespace {

constexpr double kLn16 = 2.772588722239781;
constexpr int kU = 7;  // the code of U; u is kU + 16

// The rescaled score, or `s` itself when the factor leaves no int64 value: off the
// diagonal a pair probability of 0.99 makes x = 0 and the factor infinite.
int64_t rescaled(int64_t s, double p, bool match) {
  const double x = std::fabs(std::log(0.01 + p));
  const double v = match ? static_cast<double>(s) * (x / kLn16) + 0.5
                         : static_cast<double>(s) * (kLn16 / x) - 0.5;
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return s;
  return static_cast<int64_t>(v);
}

// One of the four case blocks: rows rb..rb+3 (and U), columns cb..cb+3 (and U).
int adjust_block(int rb, int cb) {
  int64_t(&table)[32][32] = mutable_params().score_table;
  int changed = 0;
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < 4; ++m) {
      const int64_t s = table[rb + k][cb + m];
      const int64_t updated = rescaled(s, statistics().pair_probabilities[k][m], k == m);
      table[rb + k][cb + m] = updated;
      if (updated != s) changed = 1;
      if (k == 3) table[rb + kU][cb + m] = updated;
    }
    table[rb + k][cb + kU] = table[rb + k][cb + 3];
    if (k == 3) table[rb + kU][cb + kU] = table[rb + 3][cb + 3];
  }
  return changed;
}

// "C", "C or G", "A, C or G".
std::string either_of(const std::vector<std::string>& bases) {
  std::string out;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (i > 0) out += i + 1 == bases.size() ? " or " : ", ";
    out += bases[i];
  }
  return out;
}

}  // namespace

void take_composition(const sequence_set& composition, sequence_set& first) {
  static const char* const kBases[4] = {"A", "C", "G", "T"};
  // The bases the file lacks, and those of them that the first file has.
  std::vector<std::string> lacking, contradicted;
  for (int b = 0; b < 4; ++b) {
    if (composition.base_count[b] > 0) continue;
    lacking.emplace_back(kBases[b]);
    if (first.base_count[b] > 0) contradicted.emplace_back(kBases[b]);
  }
  const std::string file = in_quotes(composition.filename);
  if (lacking.size() == 4) {
    error_printf(
        "file %s has no A, C, G or T : it gives no composition for "
        "--first-composition \n",
        file.c_str());
  }
  if (!contradicted.empty()) {
    error_printf(
        "file %s has no %s, which the first file %s has : it cannot be the first "
        "file's composition (--first-composition) \n",
        file.c_str(), either_of(contradicted).c_str(), in_quotes(first.filename).c_str());
  }
  if (!lacking.empty()) {
    const std::string bases = either_of(lacking);
    warning_printf(
        "file %s has no %s, nor has the first file %s : its composition is used as "
        "it is, without %s \n",
        file.c_str(), bases.c_str(), in_quotes(first.filename).c_str(), bases.c_str());
  }
  std::copy(std::begin(composition.base_count), std::end(composition.base_count), first.base_count);
  std::copy(std::begin(composition.triplet_count), std::end(composition.triplet_count),
            first.triplet_count);
}

int CreateDataReverseComplement(sequence_set& set) {
  checked_resize(set.data_rev, static_cast<std::size_t>(set.size), "data_rev");
  for (int64_t i = 0; i < set.nbchunks; ++i) {
    const int64_t start = set.chunkstart[i];
    const int64_t n = set.chunksize[i];
    for (int64_t j = 0; j < n; ++j)
      set.data_rev[start + n - 1 - j] = code_complement[set.data[start + j]];
  }
  return 0;
}

int adjust_score_table_to_composition() {
  int changed = 0;
  for (int rb : {0, 16})
    for (int cb : {0, 16}) changed |= adjust_block(rb, cb);
  return changed;
}

}  // namespace velk
