#include "stats/composition_statistics.h"

namespace velk {

// Constant-initialised: ready before any other static object is built.
constinit composition_statistics statistics_store::current_;

}  // namespace velk
