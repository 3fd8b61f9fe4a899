// --calibrated: lambda and K of gapped local alignment, fitted on random sequence, and the
// E-values, bit scores and score thresholds that use them.
//
// Two fits, both on random sequences drawn as the bases of the two inputs follow each
// other (their dinucleotide frequencies, stats/random_bases.h) and
// the run's score table (after the composition adjustment) and gap costs:
// - lambda (and the K and H of full local alignment) from pairs aligned by full local
//   dynamic programming: every local maximum of a path cluster (an island: the cells whose
//   best path starts at the same cell) is a chance alignment, and above a score x0 their
//   number follows K * area * e^(-lambda * x);
// - K of the alignments the search reports: the search, seeded, finds only some of the
//   chance alignments; their number at the scores that matter, on a random pair searched
//   as the run searches, gives the K of the E-values (fit_detected_K).
// The E-values use the slope of the search's own tail (search_tail_lambda), which is
// shallower than that of full local alignment when gaps add little to chance scores.
// The random generators have fixed seeds and the work is split between threads in a fixed
// way, so every run and every -P gives the same values.
//
// Thread rule: the main thread fits and sets the search space before the workers start;
// everything here is read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/random_bases.h"

namespace velk {

struct calibration_inputs {
  int64_t scores[4][4];      // first-file base by second-file base, A, C, G, T
  double frequencies[2][4];  // base frequencies of the first and of the second file
  base_model background[2];  // how the random bases of each are drawn
  int64_t gap_open;          // the first gap column, <= 0
  int64_t gap_extend;        // every further one, <= 0
  int64_t xdrop;             // a path ends where it falls this far below its best; 0: never
  int64_t threads;           // threads the fit may keep busy
};

struct gapped_statistics {
  double lambda = 0;      // per score unit, of the search's tail (search_tail_lambda)
  double lambda_all = 0;  // of all chance alignments (full local alignment)
  double lambda_ungapped = 0;
  double K = 0;              // of the alignments the search reports (fit_detected_K)
  double K_all = 0;          // of all chance alignments (full local alignment)
  double H = 0;              // nats per aligned base, for the length correction
  int64_t pairs = 0;         // random pairs aligned
  int64_t length = 0;        // bases of each sequence of a pair
  int64_t islands = 0;       // chance alignments above x0 the fit used
  int64_t x0 = 0;            // score above which the islands were counted
  uint64_t seed = 0;         // of the random generator
  double searched_area = 0;  // first times second bases the search sample covered
  int64_t detected = 0;      // its chance alignments of score detected_x0 or more
  int64_t detected_x0 = 0;
  double detected_share = 0;  // of the sample's count that the run's search keeps
};

// The slope of the tail of the search's chance alignments, from that of full local
// alignment and the ungapped lambda of the same scoring.
double search_tail_lambda(double lambda_all, double lambda_ungapped);

// The fit; stops the run with the lambda error when the expected score of a pair is not
// negative (the fit would not converge), as the ungapped statistics do.
gapped_statistics fit_gapped_statistics(const calibration_inputs& in);

// Sets g.K from the scores of the chance alignments a search found on random pairs that
// cover `area` (first times second bases, strands counted), with g.lambda, times the share
// of them that the run's search keeps (its threshold is higher than the sample's).
void fit_detected_K(gapped_statistics& g, const std::vector<int64_t>& scores, double area);

// The fitted values and the search space the calibrated E-values use.
struct calibrated_space {
  gapped_statistics fit;
  int64_t first_records = 1;   // records counted in m (1 with -S n)
  int64_t second_records = 1;  // records of the second set
  int64_t strands = 1;         // strands searched
};
void set_calibrated_space(const calibrated_space& space);
const calibrated_space& current_calibrated_space();

// The bases each record loses at its ends to the length correction, for the lengths m and n:
// l = ln(K_all m' n') / H, the usual correction of gapped statistics.
double length_correction(int64_t m, int64_t n);
// strands * K * m' * n' * e^(-lambda * S), with m' = m - first_records * l and
// n' = n - second_records * l (each at least 1 / K), l = length_correction(m, n).
double calibrated_evalue(int64_t m, int64_t n, int64_t score);
// (lambda * S - ln K) / ln 2 with the fitted lambda and K.
double calibrated_bit_score(int64_t score);
// The largest score whose calibrated E-value is above `evalue`: an alignment passes when
// its score is strictly greater.
int64_t calibrated_threshold(int64_t m, int64_t n, double evalue);

}  // namespace velk
