/*
 * Allocates the extension buffer with non-throwing new, so failure reaches allocation_error, not
 * an exception.
 */
#include "hits/hit_state.h"

#include <new>

#include "base/diagnostics.h"

namespace velk {

void hit_state::allocate_buffer() {
  buffer01.reset(new (std::nothrow) int64_t[kBuffer01Size + 1]);
  if (!buffer01) allocation_error("feature->buffer01");
}

}  // namespace velk
