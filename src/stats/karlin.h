// Karlin-Altschul statistics: lambda and K from the composition of the two files and the
// A, C, G, T block of the score table; bit scores, E-values and the score threshold.
// The tables and lambda, K are computed once by the main thread before the workers start.
#pragma once

#include <cstdint>

#include "stats/composition_statistics.h"

namespace velk {

// The nucleotide_frequencies of statistics(). counts1, counts2: the four base counts of
// each file; a file with no base counted gets every count set to 1.
void computeNucleotideFrequencies(int64_t counts1[4], int64_t counts2[4]);
// The pair_probabilities of statistics(), from its nucleotide_frequencies.
void computePairProbabilities();

// Ends the run with the lambda error (a scoring whose expected score is not negative).
[[noreturn]] void lambda_error();

// Both read score_table; errors end the process with the statistics error messages.
double computeLambda();
double computeK(double lambda);

double computeBitScore(int64_t score, double K, double lambda);
double computeEValue(int64_t m, int64_t n, int64_t score, double K, double lambda);
// An alignment passes when its score is strictly greater than this value.
int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double evalue);

// The m and n of the E-values and of the score threshold: --first-length and
// --second-length when given (so that a run on some records of a file can use the whole
// file's length), else the selected chunk's length with -S n or the whole first set's size
// with -S 0, and the second set's size.
int64_t statistics_first_length(int64_t chunk_length, int64_t first_set_size);
int64_t statistics_second_length(int64_t second_set_size);

}  // namespace velk
