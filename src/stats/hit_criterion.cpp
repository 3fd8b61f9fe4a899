#include "stats/hit_criterion.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/diagnostics.h"

namespace velk {

namespace {

[[noreturn]] void rho_error() {
  const std::string text = "\"rho cannot be computed: no seed hit is expected within " +
                           std::to_string(kMaxRho) +
                           " positions (try a lighter seed with -p, or a lower -m)\\n\"";
  error_block(text);
}

// out = a (*) b restricted to cells 0..limit, where a and b may be non-zero only in cells
// 0..a_hi and 0..b_hi. Each out[z] receives its products a[z - y] * b[y] in increasing y,
// starting from 0.0, exactly as the full sum over y = 0..z does; the skipped products are
// exact zeros, so the values are bit-identical to the full convolution. The scatter order
// (outer y, inner x) keeps the inner loop free of a dependency chain.
void convolve(const std::vector<double>& a, int64_t a_hi, const std::vector<double>& b,
              int64_t b_hi, std::vector<double>& out, int64_t limit) {
  std::fill(out.begin(), out.end(), 0.0);
  for (int64_t y = 0; y <= b_hi; ++y) {
    const double by = b[y];
    const int64_t x_end = std::min(a_hi, limit - y);
    double* dst = out.data() + y;
    const double* src = a.data();
    for (int64_t x = 0; x <= x_end; ++x) dst[x] += src[x] * by;
  }
}

}  // namespace

double power_by_squaring(double x, int64_t e) {
  uint64_t bits = static_cast<uint64_t>(e);
  double y = 1.0;
  for (int b = 0; b < 64; ++b) {
    if (bits & 1) y *= x;
    x *= x;
    bits >>= 1;
  }
  return y;
}

int64_t decimal_width(int64_t v) {
  if (v == 0) return 1;
  int64_t width = v < 0 ? 1 : 0;
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  for (; magnitude != 0; magnitude /= 10) ++width;
  return width;
}

int64_t waiting_time_distrib_2(int64_t k, double p, double alpha) {
  // Cell i mod (k + 1) holds v_i; when v_i is computed it still holds v_(i-k-1).
  std::vector<double> last_k_prob;
  checked_assign(last_k_prob, static_cast<std::size_t>(k + 1), 0.0, "last_k_prob");
  const double target = 1.0 - alpha;
  if (target <= 0) return 0;

  const double P = power_by_squaring(p, k);
  const double Q = (1.0 - p) * P;
  double acc = 0.0;
  double cdf = 0.0;
  for (int64_t i = 0;;) {
    double& cell = last_k_prob[static_cast<std::size_t>(i % (k + 1))];
    double v = 0.0;
    if (i == k) {
      v = P;
    } else if (i > k) {
      acc += cell;
      v = (1.0 - acc) * Q;
    }
    cell = v;
    cdf += v;
    ++i;
    if (!(cdf < target)) return i;
    if (i >= kMaxRho) rho_error();
  }
}

std::vector<double> randomwalk_probability_of_pos3(int64_t n, double q) {
  const std::size_t cells = static_cast<std::size_t>(2 * n + 1);
  std::vector<double> u, f, t;
  checked_assign(u, cells, 0.0, "u");
  checked_assign(f, cells, 0.0, "f");
  checked_resize(t, cells, "t");
  f[0] = 1.0;
  // With no step the one cell cannot hold the step distribution.
  if (n < 1) return f;
  u[0] = q * 0.5;
  u[1] = 1.0 - q;
  u[2] = q * 0.5;

  // Highest cell that may be non-zero in f and in u; never beyond the last cell 2n.
  const int64_t limit = 2 * n;
  int64_t f_hi = 0;
  int64_t u_hi = 2;
  for (int64_t bits = n;;) {
    if (bits & 1) {
      convolve(f, f_hi, u, u_hi, t, limit);
      std::swap(f, t);
      f_hi = std::min(f_hi + u_hi, limit);
    }
    bits >>= 1;
    // The squaring after the highest bit would never be used.
    if (bits == 0) break;
    convolve(u, u_hi, u, u_hi, t, limit);
    std::swap(u, t);
    u_hi = std::min(2 * u_hi, limit);
  }
  return f;
}

int64_t compute_delta(int64_t rho, double q, double alpha) {
  if (rho <= 0) return 0;
  const std::vector<double> f = randomwalk_probability_of_pos3(rho, q);
  const double e = 1.0 - alpha;
  if (f[rho] >= e) return 0;
  int64_t h = 1;
  double s = f[rho - 1] + f[rho + 1] + f[rho];
  while (s < e && h < rho) {
    ++h;
    s += f[rho - h] + f[rho + h];
  }
  return h;
}

void computeWordMutationProbabilities(const int64_t counts1[64], const int64_t counts2[64]) {
  uint64_t total1 = 0;
  uint64_t total2 = 0;
  for (int r = 0; r < 64; ++r) {
    total1 += static_cast<uint64_t>(counts1[r]);
    total2 += static_cast<uint64_t>(counts2[r]);
  }
  const double denominator = static_cast<double>(total1) * static_cast<double>(total2);
  // A file without any trinucleotide gives no background; the uniform 1/4096 keeps every
  // y * ln y of the mutual information finite.
  const bool uniform = denominator == 0.0;
  direct_table<double>& table = mutable_statistics().word_probabilities;
  table = int_directtable<double>(64, 64);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const double pair = static_cast<double>(counts1[r]) * static_cast<double>(counts2[c]);
      table[r][c] = uniform ? 1.0 / 4096.0 : pair / denominator;
    }
  }
}

}  // namespace velk
