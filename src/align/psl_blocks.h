// The block columns of the PSL output: the gap-free blocks of an MA.
#pragma once

#include <cstdint>

namespace velk {

struct MA;

// Selectors of alignment_PSL_MA.
inline constexpr int kPslQueryStarts = 1;   // qStarts
inline constexpr int kPslTargetStarts = 2;  // tStarts
inline constexpr int kPslBlockSizes = 3;    // blockSizes
inline constexpr int kPslBlockCount = 4;    // blockCount

// Prints one of the four block columns of `ma` on the output stream: block count as "%ld",
// or one "%ld," per block. `first` is the query chunk on the MA's strand, `second` the
// second-file chunk. Returns 0.
int alignment_PSL_MA(const uint8_t* first, const uint8_t* second, const MA& ma, int selector);

}  // namespace velk
