// Implementation of for_each_segment (included by banded_alignment.h).
#pragma once

#include "hits/records.h"

namespace velk {

template <class PairRun, class Realign>
void for_each_segment(const MA& ma, const uint8_t* first, const uint8_t* second, PairRun&& pair_run,
                      Realign&& realign) {
  const tuple* t = ma.tuples;
  if (t == nullptr) return;
  // Tuple t covers first[end - diag - size .. end - diag) and second[end - size .. end).
  const int64_t q0 = t->end - t->diag - t->size;
  const int64_t s0 = t->end - t->size;
  if (q0 - ma.q_start > 0 && s0 - ma.s_start > 0) {
    realign(region{first, q0, q0 - ma.q_start, second, s0, s0 - ma.s_start, region_kind::left});
  }
  for (; t != nullptr; t = t->next) {
    const int64_t qs = t->end - t->diag - t->size;
    const int64_t ss = t->end - t->size;
    pair_run(qs, ss, t->size);
    const int64_t qe = t->end - t->diag;
    const int64_t se = t->end;
    if (t->next != nullptr) {
      const tuple* n = t->next;
      const int64_t nq = n->end - n->diag - n->size;
      const int64_t ns = n->end - n->size;
      // Tuples left out of order by hit processing leave a negative region: skipped.
      if (nq - qe >= 0 && ns - se >= 0) {
        realign(region{first, qe, nq - qe, second, se, ns - se, region_kind::middle});
      }
    } else if (ma.q_end - qe > 0 && ma.s_end - se > 0) {
      realign(region{first, qe, ma.q_end - qe, second, se, ma.s_end - se, region_kind::right});
    }
  }
}

}  // namespace velk
