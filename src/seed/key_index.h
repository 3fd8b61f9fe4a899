// The index of one seed pattern over one query chunk: for each key, the end positions
// (exclusive ends of the windows) of all windows with that key, in increasing order.
#pragma once

#include <cstdint>
#include <vector>

namespace velk {

struct key_index {
  // Positions of key k: listcompress[first[k]] .. listcompress[first[k + 1] - 1].
  std::vector<int64_t> first;         // 2^weight + 1 offsets
  std::vector<int64_t> listcompress;  // total + 1 window end positions
};

// Builds the index of pattern `pattern` (of gv_seeds) over query[0 .. length). Leaves out
// low-complexity keys and, with -t, over-represented keys, adding the number of trimmed
// keys to nb_keys_removed.
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   key_index& index);

}  // namespace velk
