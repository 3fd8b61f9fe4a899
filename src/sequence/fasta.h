// Multi-FASTA reader: one file into one contiguous buffer of nucleotide codes plus a
// chunk table (one chunk per record). The file is read once into memory (sequence/input.h)
// and parsed from there in two passes: one that validates and counts, one that stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/large_table.h"
#include "sequence/input.h"

namespace velk {

// One input file's sequences. Filled once by the main thread before any worker starts,
// read-only afterwards. Chunks lie one after the other in `data` with nothing between
// them; chunk sizes add up to `size`.
struct sequence_set {
  std::string filename;
  // Nucleotide codes of all chunks. Many short records extend chains at random places of a
  // genome, and each place would also miss the TLB in 4 KB pages (base/large_table.h).
  large_vector<uint8_t> data;
  int64_t size = 0;  // number of sequence letters in the file
  int64_t nbchunks = 0;
  std::vector<std::string> chunkname;
  std::vector<int64_t> chunksize;
  std::vector<int64_t> chunkstart;  // offset of each chunk's first letter in data
  int64_t base_count[4] = {};       // A/a, C/c, G/g, T/t/U/u
  int64_t triplet_count[64] = {};   // overlapping base triplets by triplet code
  large_vector<uint8_t> data_rev;   // first set only: reverse complement, chunk by chunk
  // Length of each chunk's id at the start of its name: the header's first word (up to the
  // first space or tab), or the whole name of a chunk named after its file.
  std::vector<std::size_t> chunkid_length;

  // The id of chunk i (the whole name when the reader did not fill chunkid_length).
  std::string_view chunkid(int64_t i) const {
    const std::string& name = chunkname[static_cast<std::size_t>(i)];
    if (static_cast<std::size_t>(i) >= chunkid_length.size()) return name;
    return std::string_view(name).substr(0, chunkid_length[static_cast<std::size_t>(i)]);
  }
};

// Receives the text of each warning of the reader (what follows "* Warning : ").
using fasta_warning_sink = void (*)(const std::string& text);

// Parses the bytes of one multi-FASTA file into `set` (its filename, data, size and chunk
// table), adding to its base and triplet counters. Returns nothing on success, or the error
// message (what follows "* Error : ", with its line end); `set` is then unspecified. Input
// text in every message is shown printable. Letters before the first header line form a
// chunk of their own, named after the file. A record without letters is dropped with a
// warning that names it, so the chunks (what -S counts) are the records with sequence.
// When `holder` is given (the block that holds `bytes`), the text already stored is given
// back to the system during the second pass, so that the text and its codes are never both
// held whole.
std::optional<std::string> parse_fasta(const uint8_t* bytes, std::size_t size,
                                       const std::string& filename, sequence_set& set,
                                       fasta_warning_sink warn, input_bytes* holder = nullptr);

// Reads the open descriptor `fd` to its end once (gzip streams decompressed) and parses
// it; warnings go to standard error. Ends the process with the reader's messages on any
// input error.
int CreateData(int fd, const std::string& filename, sequence_set& set);

// Opens `filename` ("-": standard input) and reads it as above.
int CreateData(const std::string& filename, sequence_set& set);

}  // namespace velk
