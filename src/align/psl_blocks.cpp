#include "align/psl_blocks.h"

#include <cstdio>
#include <vector>

#include "align/banded_alignment.h"
#include "base/parameters.h"
#include "hits/records.h"

namespace velk {
namespace {

// The state of one walk over the columns of an MA. Block starts are 0-based positions on
// the two chunks the MA was found in (the first one on the MA's strand).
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

// Output step only (one thread): the path buffer is reused from region to region.
std::vector<int32_t> region_path;

// Applies the column rules to the columns of one realigned region, in sequence order.
void walk_region(const region& r, const region_names& names, psl_walk& w) {
  alignment_SG_Border(r, names, region_path);
  int64_t p = r.kind == region_kind::left ? r.pos1 - r.len1 : r.pos1;
  int64_t q = r.kind == region_kind::left ? r.pos2 - r.len2 : r.pos2;
  for (const int32_t code : region_path) {
    if (is_pair_code(code)) {
      pair_column(w, p++, q++);
    } else if (is_first_base_code(code)) {
      gap_column(w);
      ++p;
    } else if (is_second_base_code(code)) {
      gap_column(w);
      ++q;
    }
  }
}

// The middle and right routines name their "bk" allocation differently from their warnings
// (each with the other's suffix); both texts are part of the messages as printed.
void alignment_SG_PSL_Border_noflush(const region& r, psl_walk& w) {
  walk_region(r, {"alignment_SG_PSL_Border", "alignment_SG_PSL_Border_noflush"}, w);
}

void right_alignment_SG_PSL_Border(const region& r, psl_walk& w) {
  walk_region(r, {"right_alignment_SG_PSL_Border_noflush", "right_alignment_SG_PSL_Border"}, w);
}

// The left kind has no path buffer of its own; its name serves both messages.
void left_alignment_SG_PSL_Border(const region& r, psl_walk& w) {
  walk_region(r, {"left_alignment_SG_PSL_Border", "left_alignment_SG_PSL_Border"}, w);
}

}  // namespace

int alignment_PSL_MA(const uint8_t* first, const uint8_t* second, const MA& ma, int selector) {
  psl_walk w{ma.q_start, ma.s_start, 0, 1, false, selector, output_stream()};
  for_each_segment(
      ma, first, second,
      [&w](int64_t q, int64_t s, int64_t n) {
        for (int64_t i = 0; i < n; ++i) pair_column(w, q + i, s + i);
      },
      [&w](const region& r) {
        switch (r.kind) {
          case region_kind::left:
            left_alignment_SG_PSL_Border(r, w);
            break;
          case region_kind::middle:
            alignment_SG_PSL_Border_noflush(r, w);
            break;
          case region_kind::right:
            right_alignment_SG_PSL_Border(r, w);
            break;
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
