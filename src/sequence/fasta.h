// Multi-FASTA reader: one file into one contiguous buffer of nucleotide codes plus a
// chunk table (one chunk per record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

// One input file's sequences. Filled once by the main thread before any worker starts,
// read-only afterwards. Chunks lie one after the other in `data` with nothing between
// them; chunk sizes add up to `size`.
struct sequence_set {
  std::string filename;
  std::vector<uint8_t> data;  // nucleotide codes of all chunks
  int64_t size = 0;           // number of sequence letters in the file
  int64_t nbchunks = 0;
  std::vector<std::string> chunkname;
  std::vector<int64_t> chunksize;
  std::vector<int64_t> chunkstart;  // offset of each chunk's first letter in data
  int64_t base_count[4] = {};       // A/a, C/c, G/g, T/t/U/u
  int64_t triplet_count[64] = {};   // overlapping base triplets by triplet code
  std::vector<uint8_t> data_rev;    // first set only: reverse complement, chunk by chunk
};

// Reads `filename` into `set` (its data, size and chunk table), adding to its base and
// triplet counters. Ends the process with the reader's messages on any input error.
// Letters before the first header line form a chunk of their own, named after the file.
int CreateData(const std::string& filename, sequence_set& set);

}  // namespace velk
