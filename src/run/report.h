// The run report printed on standard error after the alignments.
#pragma once

#include <cstdint>
#include <vector>

#include "hits/feature.h"
#include "sequence/fasta.h"

namespace velk {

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
