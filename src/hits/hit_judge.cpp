#include "hits/hit_judge.h"

#include <new>

#include "base/diagnostics.h"
#include "base/parameters.h"

namespace velk {

int64_t* gv_delta_shift = nullptr;

namespace {

// The delta gv_delta_shift was built for, so that a new delta gets a new table.
int64_t g_delta_shift_delta = -1;

}  // namespace

void initialise_deltashift() {
  if (gv_delta_shift != nullptr && g_delta_shift_delta == params().gv_delta) return;
  int64_t* table = new (std::nothrow) int64_t[2 * params().gv_delta + 1];
  if (table == nullptr) allocation_error("gv_delta_shift");
  table[0] = 0;
  for (int64_t k = 1; k <= 2 * params().gv_delta; ++k) {
    const int64_t s = (k % 2 == 1) ? -1 : 1;
    table[k] = ((k + 1) * s) / 2;
  }
  delete[] gv_delta_shift;
  gv_delta_shift = table;
  g_delta_shift_delta = params().gv_delta;
}

}  // namespace velk
