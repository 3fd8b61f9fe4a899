#include "stats/karlin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parameters.h"

namespace velk {

namespace {

// The K series is cut after this many terms; its arrays span 20 times the score range.
constexpr int64_t kKRounds = 19;
constexpr int64_t kKSpan = 20;
constexpr int64_t kMaxKCells = 4194304;

// s[i][j] of the A, C, G, T block: i the first file's base, j the second file's.
double score(int i, int j) { return static_cast<double>(params().score_table[i][j]); }

// f(x) = sum of p[i][j] * e^(x * s[i][j]); lambda is its positive root of f(x) = 1.
double moment(double x) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      sum += statistics().pair_probabilities[i][j] * std::exp(x * score(i, j));
  return sum;
}

void base_frequencies(int64_t counts[4], double row[4]) {
  uint64_t total = 0;
  for (int i = 0; i < 4; ++i) total += static_cast<uint64_t>(counts[i]);
  if (total == 0) {
    for (int i = 0; i < 4; ++i) counts[i] = 1;
    total = 4;
  }
  for (int i = 0; i < 4; ++i) row[i] = static_cast<double>(counts[i]) / static_cast<double>(total);
}

}  // namespace

void lambda_error() {
  // The lines of the message, each on a line of its own, then the " \n" of its shape.
  error_printf(
      "Lambda value cannot be computed\n Most common reason is a strong AT/GC sequence bias "
      "...\n Please fix it with the -L option, or change the scoring system with the -C "
      "parameter\n Example : -C 5,-4 \n");
}

void computeNucleotideFrequencies(int64_t counts1[4], int64_t counts2[4]) {
  composition_statistics& s = mutable_statistics();
  base_frequencies(counts1, s.nucleotide_frequencies[0]);
  base_frequencies(counts2, s.nucleotide_frequencies[1]);
}

void computePairProbabilities() {
  composition_statistics& s = mutable_statistics();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      s.pair_probabilities[i][j] = s.nucleotide_frequencies[0][i] * s.nucleotide_frequencies[1][j];
}

double computeLambda() {
  double expected = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) expected += statistics().pair_probabilities[i][j] * score(i, j);
  if (expected >= 0) lambda_error();

  double lo = 0.0;
  double hi = 1.0;
  const double f1 = moment(1.0);
  if (!(f1 >= 1.0 || std::isnan(f1))) {
    for (double a = 1.0;; a = hi) {
      hi = 2.0 * a;
      lo = a;
      // Only without any likely positive score does f stay below 1 up to infinity.
      if (std::isinf(hi)) lambda_error();
      const double f = moment(hi);
      if (f >= 1.0 || std::isnan(f)) break;
    }
  }
  double mid = (hi + lo) * 0.5;
  while (hi - lo > 1e-9) {
    mid = (hi + lo) * 0.5;
    if (moment(mid) > 1.0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return mid;
}

double computeK(double lambda) {
  int64_t smax = 0;
  int64_t smin = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      smax = std::max(smax, params().score_table[i][j]);
      smin = std::min(smin, params().score_table[i][j]);
    }
  }
  // smax >= 0 >= smin, so the range fits in 64 unsigned bits even for extreme scores.
  const uint64_t range = static_cast<uint64_t>(smax) - static_cast<uint64_t>(smin);
  if (range >= static_cast<uint64_t>((kMaxKCells - 1) / kKSpan)) {
    error_block(
        "\"compute K is not possible, because the scores given (-C parameter) are too "
        "large\\n\"");
  }
  const int64_t cells = kKSpan * (static_cast<int64_t>(range) + 1) + 1;

  // Index t stands for the score sum t - offset.
  std::vector<double> pr, pr_new;
  checked_assign(pr, static_cast<std::size_t>(cells), 0.0, "pr");
  checked_assign(pr_new, static_cast<std::size_t>(cells), 0.0, "pr_new");
  const int64_t offset = kKSpan * -smin;
  pr[offset] = 1.0;

  double H = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      H += (statistics().pair_probabilities[i][j] * score(i, j)) * std::exp(lambda * score(i, j));

  double sum = 0.0;
  for (int64_t round = 1; round <= kKRounds; ++round) {
    for (int64_t t = -smin; t < cells - smax; ++t) {
      const double mass = pr[t];
      // Adding the exact zeros of an empty cell would change nothing.
      if (mass == 0.0) continue;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          pr_new[t + params().score_table[i][j]] += mass * statistics().pair_probabilities[i][j];
    }
    std::fill(pr.begin(), pr.end(), 0.0);
    std::swap(pr, pr_new);

    double neg = 0.0;
    for (int64_t k = 0; k < offset; ++k) {
      const double e = std::exp(lambda * static_cast<double>(k - offset));
      if (e > 1e17) error_block("\"compute K,  exponent is too large\\n\"");
      neg += pr[k] * e;
    }
    double pos = 0.0;
    for (int64_t k = offset; k < cells; ++k) pos += pr[k];
    sum += (pos + neg) / static_cast<double>(round);
  }
  return (std::exp(-2.0 * sum) / (lambda * H)) * lambda / (1.0 - std::exp(-lambda));
}

double computeBitScore(int64_t score, double K, double lambda) {
  return (lambda * static_cast<double>(score) - std::log(K)) / kLn2;
}

double computeEValue(int64_t m, int64_t n, int64_t score, double K, double lambda) {
  return ((static_cast<double>(m) * K) * static_cast<double>(n)) *
         std::exp(-lambda * static_cast<double>(score));
}

int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double evalue) {
  const double space = static_cast<double>(m) * K * static_cast<double>(n);
  return static_cast<int64_t>(std::floor((1.0 / lambda) * (std::log(space) - std::log(evalue))));
}

int64_t statistics_first_length(int64_t chunk_length, int64_t first_set_size) {
  if (params().gv_first_length != 0) return params().gv_first_length;
  return params().gv_selected_chunk != 0 ? chunk_length : first_set_size;
}

int64_t statistics_second_length(int64_t second_set_size) {
  return params().gv_second_length != 0 ? params().gv_second_length : second_set_size;
}

}  // namespace velk
