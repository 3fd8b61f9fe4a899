// The block columns of the PSL output: the gap-free blocks of an MA.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace velk {

struct MA;

// Selectors of alignment_PSL_MA.
inline constexpr int kPslQueryStarts = 1;   // qStarts
inline constexpr int kPslTargetStarts = 2;  // tStarts
inline constexpr int kPslBlockSizes = 3;    // blockSizes
inline constexpr int kPslBlockCount = 4;    // blockCount

// Prints block columns on `out`. One thread at a time (the output step owns one).
class psl_block_writer {
 public:
  explicit psl_block_writer(FILE* out) : out_(out) {}

  // Prints one of the four block columns of `ma`: block count as "%ld", or one "%ld," per
  // block. `first` is the query chunk on the MA's strand, `second` the second-file chunk.
  // Block starts are 0-based positions on these two. Returns 0.
  int alignment_PSL_MA(const uint8_t* first, const uint8_t* second, const MA& ma, int selector);

 private:
  std::vector<int32_t> region_path_;  // reused from region to region
  FILE* out_;
};

}  // namespace velk
