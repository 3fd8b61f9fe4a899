#include "align/psl_blocks.h"

#include "align/banded_alignment.h"
#include "hits/records.h"

namespace velk {
namespace {

// The middle and right routines name their "bk" allocation differently from their warnings
// (each with the other's suffix); both texts are part of the messages as printed. The left
// kind has no path buffer of its own; its name serves both messages.
constexpr region_name_table kPslNames{{"alignment_SG_PSL_Border_noflush"},
                                      {"right_alignment_SG_PSL_Border"},
                                      {"left_alignment_SG_PSL_Border"}};

// The state of one walk over the columns of an MA.
struct psl_walk {
  int64_t block_q_start;
  int64_t block_s_start;
  int64_t block_size;
  int64_t block_count;
  bool after_gap;  // the previous column was a gap column
  int selector;
  FILE* out;
};

void print_block(const psl_walk& w) {
  switch (w.selector) {
    case kPslQueryStarts:
      std::fprintf(w.out, "%ld,", w.block_q_start);
      break;
    case kPslTargetStarts:
      std::fprintf(w.out, "%ld,", w.block_s_start);
      break;
    case kPslBlockSizes:
      std::fprintf(w.out, "%ld,", w.block_size);
      break;
    default:
      break;
  }
}

void pair_column(psl_walk& w, int64_t p, int64_t q) {
  if (w.after_gap) {
    w.block_q_start = p;
    w.block_s_start = q;
    w.block_size = 0;
    ++w.block_count;
    w.after_gap = false;
  }
  ++w.block_size;
}

void gap_column(psl_walk& w) {
  if (!w.after_gap) print_block(w);
  w.after_gap = true;
}

}  // namespace

int psl_block_writer::alignment_PSL_MA(const uint8_t* first, const uint8_t* second, const MA& ma,
                                       int selector) {
  psl_walk w{ma.q_start, ma.s_start, 0, 1, false, selector, out_};
  for_each_column(ma, first, second, kPslNames, region_path_,
                  [&w](int32_t code, int64_t p, int64_t q) {
                    if (is_pair_code(code)) {
                      pair_column(w, p, q);
                    } else {
                      gap_column(w);
                    }
                  });
  if (selector == kPslBlockCount) {
    std::fprintf(w.out, "%ld", w.block_count);
  } else if (!w.after_gap) {
    print_block(w);
  }
  return 0;
}

}  // namespace velk
