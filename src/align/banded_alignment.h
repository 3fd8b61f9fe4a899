// Banded global alignment with both ends fixed: rebuilds the gapped columns of an MA
// between its fixed points (alignment start, tuples, alignment end).
//
// An MA is walked as: the left region (alignment start up to the first tuple, only when both
// of its lengths are > 0), every tuple's pair columns, a middle region after every tuple
// that has a successor (any lengths, 0 included), and the right region (last tuple up to
// the alignment end, only when both lengths are > 0). Positions are 0-based, relative to the
// two chunks the MA was found in.
#pragma once

#include <cstdint>
#include <vector>

namespace velk {

// One code per column of a region, in sequence order.
enum path_code : int32_t {
  kPair = 1,               // a pair of bases
  kPairAfterGap = 2,       // a pair of bases whose DP predecessor is a gap column
  kFirstGapOpen = 3,       // a first-sequence base against a gap, gap opened
  kSecondGapOpen = 4,      // a second-sequence base against a gap, gap opened
  kFirstGapContinue = 5,   // a first-sequence base against a gap, gap continued
  kSecondGapContinue = 6,  // a second-sequence base against a gap, gap continued
};

inline bool is_pair_code(int32_t c) { return c == kPair || c == kPairAfterGap; }
inline bool is_first_base_code(int32_t c) { return c == kFirstGapOpen || c == kFirstGapContinue; }
inline bool is_second_base_code(int32_t c) {
  return c == kSecondGapOpen || c == kSecondGapContinue;
}

enum class region_kind { middle, right, left };

// A region of an MA. For the middle and right kinds it covers first[pos1 .. pos1 + len1)
// and second[pos2 .. pos2 + len2); for the left kind (pos1, pos2) is the anchor at the
// region's right end and it covers first[pos1 - len1 .. pos1), second[pos2 - len2 .. pos2).
struct region {
  const uint8_t* first;
  int64_t pos1;
  int64_t len1;
  const uint8_t* second;
  int64_t pos2;
  int64_t len2;
  region_kind kind;
};

// The name a region routine reports its consistency warnings under
// ("* Warning : \"<warning_name>() <n>\"").
struct region_names {
  const char* warning_name;
};

// Aligns the region and stores its path codes in `path`, in sequence order (from the lowest
// positions up). When `first` and `second` are the same array, a position is never paired
// with itself. `path` is reused by the caller to avoid reallocation.
void alignment_SG_Border(const region& r, const region_names& names, std::vector<int32_t>& path);

// The same in a band of `margin` diagonals beside the region's corners (alignment_SG_Border
// uses the run's delta): for a stretch whose path may stray further.
void align_in_band(const region& r, int64_t margin, const region_names& names,
                   std::vector<int32_t>& path);

// Segments of an MA in the order every consumer handles them.
struct MA;
struct tuple;

// Calls `pair_run(q, s, n)` for each tuple's n pair columns starting at (q, s), and
// `realign(region)` for each region to align, in the order of the decomposition above.
template <class PairRun, class Realign>
void for_each_segment(const MA& ma, const uint8_t* first, const uint8_t* second, PairRun&& pair_run,
                      Realign&& realign);

// The names each region kind reports under, indexed by region_kind (middle, right, left).
struct region_name_table {
  region_names middle, right, left;
  const region_names& of(region_kind kind) const {
    if (kind == region_kind::middle) return middle;
    return kind == region_kind::right ? right : left;
  }
};

// Calls `column(code, p, q)` for every column of the MA in sequence order: the tuples'
// pair columns with code kPair, the realigned regions' columns with their path codes. p and
// q are the first- and second-sequence positions of the column's bases (for a gap column,
// the position of the gapped sequence's next base). `path` is a reusable buffer.
template <class Column>
void for_each_column(const MA& ma, const uint8_t* first, const uint8_t* second,
                     const region_name_table& names, std::vector<int32_t>& path, Column&& column);

}  // namespace velk

#include "align/segments_impl.h"
