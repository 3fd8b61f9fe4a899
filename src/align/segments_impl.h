// Implementation of for_each_segment and for_each_column (included by banded_alignment.h).
#pragma once

#include "hits/records.h"

namespace velk {

// Calls back in list order: the left region, then each tuple's pairs and the region up to the next
// tuple, and last the right region. Ends are exclusive, so subtracting positions gives a length.
template <class PairRun, class Realign>
void for_each_segment(const MA& ma, const uint8_t* first, const uint8_t* second, PairRun&& pair_run,
                      Realign&& realign) {
  const tuple* t = ma.tuples;
  if (t == nullptr) return;
  // The MA's tuples carry plain diagonals.
  const int64_t q0 = first_start(*t);
  const int64_t s0 = second_start(*t);
  // A left region is given by where it ends and reaches back from there. An overhang on one
  // sequence only gives no region.
  if (q0 - ma.q_start > 0 && s0 - ma.s_start > 0) {
    realign(region{first, q0, q0 - ma.q_start, second, s0, s0 - ma.s_start, region_kind::left});
  }
  for (; t != nullptr; t = t->next) {
    pair_run(first_start(*t), second_start(*t), t->size);
    const int64_t qe = first_end(*t);
    const int64_t se = second_end(*t);
    if (t->next != nullptr) {
      const tuple* n = t->next;
      const int64_t nq = first_start(*n);
      const int64_t ns = second_start(*n);
      // Tuples left out of order by hit processing leave a negative region: skipped.
      if (nq - qe >= 0 && ns - se >= 0) {
        // Zero lengths pass: from ends 110 and 210 to starts 110 and 213 the region is 0 by 3, a
        // pure gap.
        realign(region{first, qe, nq - qe, second, se, ns - se, region_kind::middle});
      }
    } else if (ma.q_end - qe > 0 && ma.s_end - se > 0) {
      realign(region{first, qe, ma.q_end - qe, second, se, ma.s_end - se, region_kind::right});
    }
  }
}

template <class Column>
void for_each_column(const MA& ma, const uint8_t* first, const uint8_t* second,
                     const region_name_table& names, std::vector<int32_t>& path, Column&& column) {
  for_each_segment(
      ma, first, second,
      [&](int64_t p, int64_t q, int64_t n) {
        for (int64_t i = 0; i < n; ++i) column(kPair, p + i, q + i);
      },
      [&](const region& r) {
        alignment_SG_Border(r, names.of(r.kind), path);
        // Columns run forward, so a left region begins at its end less its length: pos1 50 with
        // len1 8 begins at 42.
        int64_t p = r.kind == region_kind::left ? r.pos1 - r.len1 : r.pos1;
        int64_t q = r.kind == region_kind::left ? r.pos2 - r.len2 : r.pos2;
        for (const int32_t code : path) {
          column(code, p, q);
          // A position moves only past a base the column holds, so each code is reported with the
          // positions before its step.
          if (!is_second_base_code(code)) ++p;
          if (!is_first_base_code(code)) ++q;
        }
      });
}

}  // namespace velk
