// Hit-criterion statistics: rho (how long a homologous stretch must be to contain a seed
// hit with probability 1 - alpha), delta (how far indels let its diagonal drift), and the
// background probabilities of trinucleotide pairs. Computed once by the main thread before
// the workers start; read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "base/direct_table.h"
#include "stats/composition_statistics.h"

namespace velk {

// x to the power e (e >= 0), by squaring over the 64 bits of e.
double power_by_squaring(double x, int64_t e);

// Number of characters of v in decimal, a minus sign included (1 for 0).
int64_t decimal_width(int64_t v);

// Largest rho accepted. The work of compute_delta grows with the square of rho: for any rho
// up to this bound it stays below about 0.8 s in a Release build (-O2) on one core.
// Longer waits come from parameters under which a seed hit is practically never expected.
inline constexpr int64_t kMaxRho = 32768;

// Smallest L such that a run of k consecutive matches (match probability p) has ended by
// position L with probability at least 1 - alpha. Ends the process with a statistics error
// when L would exceed kMaxRho.
int64_t waiting_time_distrib_2(int64_t k, double p, double alpha);

// f[x], x = 0..2n: probability that n steps of -1 (q/2), 0 (1 - q), +1 (q/2) add up to x - n.
std::vector<double> randomwalk_probability_of_pos3(int64_t n, double q);

// Half-width of the narrowest centred window of diagonal shifts, after rho steps, whose
// probability reaches 1 - alpha; capped at rho.
int64_t compute_delta(int64_t rho, double q, double alpha);

// The word_probabilities of statistics(): 64 x 64 background probabilities of (first-file,
// second-file) trinucleotide pairs.
void computeWordMutationProbabilities(const int64_t counts1[64], const int64_t counts2[64]);

}  // namespace velk
