// Progress display (dots on standard error while the search runs) and the run report
// printed on standard error after the alignments.
#pragma once

#include <cstdint>
#include <vector>

#include "run/feature.h"
#include "sequence/fasta.h"

namespace velk {

// Number of progress dots of each chunk of the first set; all together M dots (40 with
// -r 2, 80 otherwise).
std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const std::vector<int64_t>& chunksize);

// The table used by progress_dots; set by the entry point before the workers start.
extern std::vector<int64_t> dots;

// Prints the dots due for position p of total t on feature f (called by hit detection).
void progress_dots(int64_t p, int64_t t, feature& f);

struct report_inputs {
  const sequence_set* first;
  const sequence_set* second;
  bool two_files;
  feature* const* features;  // the four features
  int64_t selected_worker;   // query worker that processed the -S chunk (with -S n)
  int64_t real_time;         // elapsed wall-clock seconds
};

// Header and parameters, then statistics, as the run report prints them.
void print_report(const report_inputs& in);

}  // namespace velk
