// Progress dots on standard error while the search runs.
//
// Thread rule: the dots table is set by the main thread before the workers start and
// read-only afterwards; each strand worker passes its own count of printed dots.
#pragma once

#include <cstdint>
#include <vector>

namespace velk {

// Number of progress dots of each chunk of the first set; all together M dots (40 with
// -r 2, 80 otherwise).
std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const std::vector<int64_t>& chunksize);

// Installs the table progress_dots reads (`dots`); set by the entry point before the workers
// start, emptied by tests.
void set_dots_table(std::vector<int64_t> table);
const std::vector<int64_t>& dots_table();

// Prints the dots due for position p of total t while query chunk `chunk` is scanned;
// `dots_printed` counts the dots of this chunk's bar so far.
void progress_dots(int64_t p, int64_t t, int64_t chunk, int64_t& dots_printed);

}  // namespace velk
