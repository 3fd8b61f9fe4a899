#include "stats/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.h"
#include "base/parallel.h"
#include "stats/karlin.h"
#include "stats/random_bases.h"

namespace velk {
namespace {

constexpr uint64_t kSeed = 0x9e3779b97f4a7c15ULL;

// Four pairs of 2200 bases and the best 800 islands: lambda within about 3 % (the spread
// over other seeds; with two pairs of 2500 and 400 islands 4 %) for about a quarter of a
// second's work, 4 to 5 % of a comparison of two 2 Mb genomes with the search sample, on
// four threads when there are; one dynamic-programming row stays in the first-level cache.
constexpr int64_t kPairLength = 2200;
constexpr int64_t kPairs = 4;
// The fit uses the islands of at least x0, the lowest score that leaves at most this many
// above it: high enough on the tail, and enough islands for lambda.
constexpr int64_t kFitIslands = 800;

struct island {
  int32_t score;
  int32_t length;  // mean of the two sequences' spans from the origin to the peak
};

constexpr uint32_t kNoOrigin = std::numeric_limits<uint32_t>::max();

// The islands of one random pair with a peak of at least `floor`; kPathDrop: each path ends
// where it falls more than in.xdrop below its best (the best on the way is tracked only then).
template <bool kPathDrop>
std::vector<island> islands_of_pair(const calibration_inputs& in, uint64_t pair, int32_t floor) {
  random_bits r = random_bits::of_pair(kSeed, pair);
  const std::vector<uint8_t> a = random_bases(r, in.background[0], kPairLength);
  const std::vector<uint8_t> b = random_bases(r, in.background[1], kPairLength);
  const auto n = static_cast<std::size_t>(kPairLength);
  const auto go = static_cast<int32_t>(in.gap_open);
  const auto ge = static_cast<int32_t>(in.gap_extend);
  constexpr int32_t kMinus = std::numeric_limits<int32_t>::min() / 4;
  const auto xd = static_cast<int32_t>(in.xdrop);
  // Row i - 1 of H and of the vertical gap E, with the cell where each best path starts and
  // the best score on the way.
  std::vector<int32_t> h(n, 0), e(n, kMinus), hm(n, 0), em(n, 0);
  std::vector<uint32_t> ho(n, kNoOrigin), eo(n, kNoOrigin);
  struct peak {
    int32_t score, i, j;
  };
  std::unordered_map<uint32_t, peak> peaks;
  int32_t row_scores[4][4];
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) row_scores[x][y] = static_cast<int32_t>(in.scores[x][y]);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t* s = row_scores[a[i]];
    int32_t diag = 0, diag_m = 0, f = kMinus, fm = 0;
    uint32_t diag_o = kNoOrigin, fo = kNoOrigin;
    // Selects instead of branches: on random sequence every comparison is a coin toss.
    for (std::size_t j = 0; j < n; ++j) {
      const int32_t e_open = h[j] + go, e_more = e[j] + ge;
      const bool opens = e_open >= e_more;
      const int32_t ev = opens ? e_open : e_more;
      const uint32_t evo = opens ? ho[j] : eo[j];
      e[j] = ev;
      eo[j] = evo;
      int32_t evm = 0;
      if constexpr (kPathDrop) {
        evm = opens ? hm[j] : em[j];
        em[j] = evm;
      }
      int32_t v = diag + s[b[j]];
      const bool fresh = diag <= 0;
      uint32_t vo = fresh ? static_cast<uint32_t>(i * n + j) : diag_o;
      int32_t vm = fresh ? 0 : diag_m;
      const bool from_e = ev > v;
      v = from_e ? ev : v;
      vo = from_e ? evo : vo;
      const bool from_f = f > v;
      v = from_f ? f : v;
      vo = from_f ? fo : vo;
      bool restart = v <= 0;
      if constexpr (kPathDrop) {
        vm = from_e ? evm : vm;
        vm = from_f ? fm : vm;
        vm = v > vm ? v : vm;
        restart = restart || v < vm - xd;
        vm = restart ? 0 : vm;
      }
      v = restart ? 0 : v;
      vo = restart ? kNoOrigin : vo;
      diag = h[j];
      diag_o = ho[j];
      h[j] = v;
      ho[j] = vo;
      const int32_t f_open = v + go, f_more = f + ge;
      const bool f_opens = f_open >= f_more;
      f = f_opens ? f_open : f_more;
      fo = f_opens ? vo : fo;
      if constexpr (kPathDrop) {
        diag_m = hm[j];
        hm[j] = vm;
        fm = f_opens ? vm : fm;
      }
      if (v >= floor) {
        peak& p = peaks.try_emplace(vo, peak{0, 0, 0}).first->second;
        if (v > p.score) p = peak{v, static_cast<int32_t>(i), static_cast<int32_t>(j)};
      }
    }
  }
  std::vector<island> out;
  out.reserve(peaks.size());
  for (const auto& [origin, p] : peaks) {
    const auto oi = static_cast<int32_t>(origin / n), oj = static_cast<int32_t>(origin % n);
    out.push_back({p.score, (p.i - oi + p.j - oj) / 2 + 1});
  }
  // The map's order is not fixed: sort, so that the fit sums in one order.
  std::sort(out.begin(), out.end(), [](const island& x, const island& y) {
    return x.score != y.score ? x.score > y.score : x.length < y.length;
  });
  return out;
}

double expected_score(const calibration_inputs& in) {
  double sum = 0;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      sum += in.frequencies[0][x] * in.frequencies[1][y] * static_cast<double>(in.scores[x][y]);
  return sum;
}

// The ungapped lambda: an upper bound of the gapped one, for the recording floor.
double ungapped_lambda(const calibration_inputs& in) {
  auto f = [&](double x) {
    double sum = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q)
        sum += in.frequencies[0][p] * in.frequencies[1][q] *
               std::exp(x * static_cast<double>(in.scores[p][q]));
    return sum;
  };
  double lo = 0, hi = 1;
  while (f(hi) < 1 && hi < 1e6) hi *= 2;
  for (int k = 0; k < 100 && hi - lo > 1e-12; ++k) {
    const double mid = (lo + hi) / 2;
    (f(mid) > 1 ? hi : lo) = mid;
  }
  return hi;
}

int64_t score_lattice(const calibration_inputs& in) {
  int64_t g = std::gcd(in.gap_open, in.gap_extend);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) g = std::gcd(g, in.scores[x][y]);
  return std::max<int64_t>(g, 1);
}

calibrated_space g_space;

// Chance alignments of the search that set K: the best ones of the sample, enough for K
// within about 15 %.
constexpr std::size_t kDetectedFit = 50;

// The run's search drops a run of seeds whose gap-free score is below its threshold before
// extending it, and that threshold is higher than the sample's (score_threshold.cpp): at the
// scores of E-values 10 to 0.1 it reports this share of what the sample's count predicts
// (random 1 Mb pairs, 50 % GC: 0.79 at scores 140 to 180, 300 pairs; 4 Mb: 0.7, 12 pairs).
constexpr double kSearchShare = 0.8;

// The search's tail against that of full local alignment, measured on random 1 Mb pairs at
// 50 % (300 pairs) and 35 % GC (150) and dinucleotide-shuffled H. pylori slices (200): as
// steep at the default scores, where lambda_all is 0.72 of the ungapped lambda, and 6 and
// 9 % shallower at 35 % GC (0.81) and on the slices (0.85), where gaps add less to chance
// scores (the counts at E <= 0.1 were 1.4 to 1.6 times the E-values there).
constexpr double kTailRatio = 0.72;
constexpr double kTailSlope = 0.6;
constexpr double kTailMost = 0.15;  // no scoring measured needs more

}  // namespace

gapped_statistics fit_gapped_statistics(const calibration_inputs& in) {
  if (!(expected_score(in) < 0)) lambda_error();
  // Record the islands from a score that about 2000 of them per pair reach, with the
  // ungapped lambda and a K of 0.1; the gapped lambda is smaller, so more reach it. Should
  // fewer than the fit uses reach it, all the islands from the score that 20 000 reach.
  const double lu = ungapped_lambda(in);
  const double area = static_cast<double>(kPairLength) * static_cast<double>(kPairLength);
  auto islands_from = [&](double per_pair) {
    const auto floor =
        static_cast<int32_t>(std::max(1.0, std::floor(std::log(0.1 * area / per_pair) / lu)));
    std::vector<std::vector<island>> found(static_cast<std::size_t>(kPairs));
    const int64_t threads = std::clamp<int64_t>(in.threads, 1, kPairs);
    parallel_for(kPairs, threads, [&](int64_t p, int64_t) {
      found[static_cast<std::size_t>(p)] =
          in.xdrop > 0 ? islands_of_pair<true>(in, static_cast<uint64_t>(p), floor)
                       : islands_of_pair<false>(in, static_cast<uint64_t>(p), floor);
    });
    std::vector<island> all;
    for (const std::vector<island>& v : found) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end(), [](const island& x, const island& y) {
      return x.score != y.score ? x.score > y.score : x.length < y.length;
    });
    return all;
  };
  std::vector<island> all = islands_from(2000.0);
  if (all.size() < static_cast<std::size_t>(kFitIslands)) all = islands_from(20000.0);
  gapped_statistics g;
  g.pairs = kPairs;
  g.length = kPairLength;
  g.seed = kSeed;
  if (all.empty()) {
    error_printf("the --calibrated fit found no chance alignment to fit \n");
  }
  // x0: the score of the kFitIslands-th island; all islands of that score count.
  const int32_t x0 =
      all[std::min<std::size_t>(all.size(), static_cast<std::size_t>(kFitIslands)) - 1].score;
  double excess = 0, scores = 0, lengths = 0;
  int64_t count = 0;
  for (const island& s : all) {
    if (s.score < x0) break;
    excess += s.score - x0;
    scores += s.score;
    lengths += s.length;
    ++count;
  }
  const auto span = static_cast<double>(score_lattice(in));
  // Geometric tail on the score lattice: the maximum-likelihood lambda.
  const double mean = excess / static_cast<double>(count) / span;
  g.lambda_all = std::log(1.0 + 1.0 / std::max(mean, 1e-9)) / span;
  g.lambda_ungapped = lu;
  g.lambda = search_tail_lambda(g.lambda_all, lu);
  g.H = g.lambda_all * scores / lengths;
  g.x0 = x0;
  g.islands = count;
  // K from the count, on the area left by the length correction, which needs K: a few
  // rounds settle it.
  double K = 0.1;
  for (int round = 0; round < 8; ++round) {
    const double l = std::log(std::max(K * area, 1.0)) / g.H;
    const double side = std::max(static_cast<double>(kPairLength) - l, 1.0);
    K = static_cast<double>(count) * std::exp(g.lambda_all * x0) /
        (static_cast<double>(kPairs) * side * side);
  }
  g.K_all = K;
  g.K = K;
  return g;
}

void fit_detected_K(gapped_statistics& g, const std::vector<int64_t>& scores, double area) {
  std::vector<int64_t> s = scores;
  std::sort(s.begin(), s.end(), std::greater<>());
  g.searched_area = area;
  if (s.empty()) {
    error_printf("the --calibrated fit found no chance alignment to fit \n");
  }
  // The kDetectedFit-th best score and all of that score: the count at x0 gives K.
  const int64_t x0 = s[std::min<std::size_t>(s.size(), kDetectedFit) - 1];
  int64_t count = 0;
  while (static_cast<std::size_t>(count) < s.size() && s[static_cast<std::size_t>(count)] >= x0) {
    ++count;
  }
  g.detected = count;
  g.detected_x0 = x0;
  g.detected_share = kSearchShare;
  g.K = kSearchShare * static_cast<double>(count) * std::exp(g.lambda * static_cast<double>(x0)) /
        area;
}

double search_tail_lambda(double lambda_all, double lambda_ungapped) {
  const double excess = std::max(lambda_all / lambda_ungapped - kTailRatio, 0.0);
  return lambda_all * (1.0 - std::min(kTailSlope * excess, kTailMost));
}

void set_calibrated_space(const calibrated_space& space) { g_space = space; }

const calibrated_space& current_calibrated_space() { return g_space; }

double length_correction(int64_t m, int64_t n) {
  const gapped_statistics& g = g_space.fit;
  const auto dm = static_cast<double>(m), dn = static_cast<double>(n);
  const auto rm = static_cast<double>(g_space.first_records);
  const auto rn = static_cast<double>(g_space.second_records);
  // l = ln(K m' n') / H with m' = m - rm l, n' = n - rn l: a fixed point, reached in a few
  // rounds; no record loses more than half its mean length.
  const double cap = 0.5 * std::min(dm / rm, dn / rn);
  double l = 0;
  for (int round = 0; round < 6; ++round) {
    const double mm = std::max(dm - rm * l, 1.0), nn = std::max(dn - rn * l, 1.0);
    l = std::clamp(std::log(std::max(g.K_all * mm * nn, 1.0)) / g.H, 0.0, cap);
  }
  return l;
}

double calibrated_evalue(int64_t m, int64_t n, int64_t score) {
  const gapped_statistics& g = g_space.fit;
  const double l = length_correction(m, n);
  const double floor = 1.0 / g.K;
  const double mm =
      std::max(static_cast<double>(m) - static_cast<double>(g_space.first_records) * l, floor);
  const double nn =
      std::max(static_cast<double>(n) - static_cast<double>(g_space.second_records) * l, floor);
  return static_cast<double>(g_space.strands) * g.K * mm * nn *
         std::exp(-g.lambda * static_cast<double>(score));
}

double calibrated_bit_score(int64_t score) {
  const gapped_statistics& g = g_space.fit;
  return (g.lambda * static_cast<double>(score) - std::log(g.K)) / 0.6931471805599453;
}

int64_t calibrated_threshold(int64_t m, int64_t n, double evalue) {
  const gapped_statistics& g = g_space.fit;
  const double e1 = calibrated_evalue(m, n, 0);  // the E-value of score 0
  auto s = static_cast<int64_t>(std::floor(std::log(e1 / evalue) / g.lambda));
  // The formula's rounding may put s one off: settle it on the E-values themselves.
  while (s > 0 && !(calibrated_evalue(m, n, s) > evalue)) --s;
  while (calibrated_evalue(m, n, s + 1) > evalue) ++s;
  return s;
}

}  // namespace velk
