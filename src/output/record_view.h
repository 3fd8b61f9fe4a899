// What every output mode prints of one alignment record, derived once per record.
#pragma once

#include <cstdint>
#include <string>

#include "hits/records.h"
#include "sequence/fasta.h"

namespace velk {

struct record_view {
  const MA* ma;
  // Chunk names; under -F and in the PAF and MAF modes, the ids (the headers' first words).
  std::string name1, name2;
  int64_t L1;  // query chunk length
  int64_t L2;  // subject chunk length
  int64_t len1, len2;
  int64_t m;  // first length of the E-value and default PSL qSize (statistics_first_length)
  double E, B;
  double identity;  // percent
  bool reverse;
  // Query interval in forward-chunk coordinates, 0-based, end exclusive.
  int64_t q_from, q_to;
  const uint8_t* first_chunk;   // query chunk on the alignment's strand
  const uint8_t* second_chunk;  // subject chunk
};

// `first` is the query set (with data_rev), `second` the scanned set. `ids` names the
// chunks by their ids instead of their whole names.
record_view make_view(const MA& ma, const sequence_set& first, const sequence_set& second,
                      bool ids);

}  // namespace velk
