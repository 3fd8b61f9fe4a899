/*
 * Shares a fixed number of progress dots among the first set's chunks by size, then prints them as
 * the scan advances. The table must be installed before progress_dots runs without a selected
 * chunk, since it is indexed unchecked. The caller's count carries over between calls, so each
 * prints only newly due dots.
 */
#include "base/progress.h"

#include <cstdio>
#include <utility>

#include "base/diagnostics.h"
#include "base/parameters.h"

namespace velk {

namespace {

// The dots of each chunk of the first set, from ComputeDotsTable.
std::vector<int64_t> dots;

// Dots of the whole bar: with -r 2 each strand prints its own bar, so each gets half.
int64_t bar_length() { return params().gv_strand_mode == 2 ? 40 : 80; }

void print_dot(int64_t& dots_printed) {
  progress_text(".");
  ++dots_printed;
}

}  // namespace

std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const std::vector<int64_t>& chunksize) {
  std::vector<int64_t> table;
  checked_assign(table, static_cast<std::size_t>(nbchunks), int64_t{0}, "dots");
  int64_t total = 0;
  for (int64_t i = 0; i < nbchunks; ++i) total += chunksize[i];
  const int64_t m = bar_length();
  int64_t cumulative = 0;
  int64_t allotted = 0;
  for (int64_t i = 0; i < nbchunks; ++i) {
    cumulative += chunksize[i];
    // Comparing running totals keeps rounding errors from adding up: sizes 30 and 10 with 80 dots
    // get 60 and 20. If all sizes are zero, no dots are allotted.
    while (total * allotted < m * cumulative) {
      ++table[i];
      ++allotted;
    }
  }
  return table;
}

void set_dots_table(std::vector<int64_t> table) { dots = std::move(table); }

const std::vector<int64_t>& dots_table() { return dots; }

void progress_dots(int64_t p, int64_t t, int64_t chunk, int64_t& dots_printed) {
  const auto dp = static_cast<double>(p);
  const auto dt = static_cast<double>(t);
  // A selected chunk gets the whole bar, without reading the table.
  if (params().gv_selected_chunk != 0) {
    const auto m = static_cast<double>(bar_length());
    while (dp * m > static_cast<double>(dots_printed) * dt &&
           static_cast<double>(dots_printed) < m) {
      print_dot(dots_printed);
    }
  } else {
    const auto d = static_cast<double>(dots[chunk]);
    // Catches up to d * p / t rounded up: d = 20, p = 26, t = 100 gives 6. The second test caps
    // the count at d should p pass t.
    while (d * dp > static_cast<double>(dots_printed) * dt &&
           static_cast<double>(dots_printed) < d) {
      print_dot(dots_printed);
    }
  }
}

}  // namespace velk
