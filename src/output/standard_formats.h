// The formats that standard readers take: BLAST tabular (outfmt 6), BED6+ and PSL as BLAT
// writes it (modes 2, 4 and 5 under -F), PAF (mode 6) and MAF (mode 7). All of them are
// built from the realigned columns of each record, the same columns mode 1 displays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/record_view.h"

namespace velk {

// What the standard formats need of the columns of one alignment, in sequence order.
// Positions are 0-based on the two chunks the alignment was found in (the first one on
// the alignment's strand).
struct column_summary {
  struct block {
    int64_t q, s, size;  // a maximal run of pair columns
  };
  std::vector<block> blocks;
  int64_t pairs = 0;            // pair columns
  int64_t identical = 0;        // pair columns of equal base classes (case ignored, U as T)
  int64_t psl_matches = 0;      // identical, neither base N, first base uppercase
  int64_t psl_rep_matches = 0;  // identical, neither base N, first base lowercase
  int64_t psl_mismatches = 0;   // not identical, neither base N
  int64_t n_count = 0;          // pair columns with an N on either side
  int64_t first_gaps = 0;       // first-sequence bases against a gap
  int64_t second_gaps = 0;      // second-sequence bases against a gap
  int64_t gap_openings = 0;     // runs of gap columns of one side (BLAST's gapopen)
  std::string cigar;            // M, I (first base against a gap), D; when asked for
  std::string first_row;        // letters and '-' of each sequence; when asked for
  std::string second_row;
};

// BLAST+'s tabular number formats.
std::string blast_evalue_text(double evalue);
std::string blast_bit_score_text(double bit_score);

// "##maf version=1 scoring=velk" and an empty line.
void print_maf_header(FILE* out);

// Writes records in the standard formats on `out`. One thread at a time (the output step
// owns one); the path buffer is reused from record to record.
class standard_printer {
 public:
  explicit standard_printer(FILE* out) : out_(out) {}

  // Walks the columns of the record's alignment.
  column_summary summarize(const record_view& v, bool cigar, bool rows);

  void print_blast(const record_view& v);
  void print_bed(const record_view& v);
  void print_psl(const record_view& v);
  void print_paf(const record_view& v);
  void print_maf(const record_view& v);

 private:
  std::vector<int32_t> region_path_;
  FILE* out_;
};

}  // namespace velk
