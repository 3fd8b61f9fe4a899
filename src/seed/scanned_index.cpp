#include "seed/scanned_index.h"

#include <algorithm>
#include <new>

#include "base/diagnostics.h"
#include "seed/pattern.h"
#include "seed/window_keys.h"

namespace velk {

namespace {

// The heaviest pattern whose key table this index keeps (2^24 offsets, 64 MB).
constexpr int64_t kHeaviestWeight = 24;

// Calls visit(i, key, start) for every window of `second` with a key, record by record and
// position by position.
template <typename Visit>
void for_each_window(const sequence_set& second, const Visit& visit) {
  int64_t keys[kMaxPatterns];
  for (int64_t c = 0; c < second.nbchunks; ++c) {
    const int64_t start = second.chunkstart[c];
    const int64_t length = second.chunksize[c];
    window_key_reader reader(gv_seeds, 0, gv_seeds.count, second.data.data() + start, length);
    for (int64_t p = 0; p < length; ++p) {
      reader.next(p, keys);
      for (int64_t i = 0; i < gv_seeds.count; ++i) {
        if (keys[i] >= 0) visit(i, keys[i], start + p);
      }
    }
  }
}

// Counts the windows of every key, then places their starts (first must be all zeros).
void fill_index(const sequence_set& second, scanned_index& out) {
  std::vector<int64_t> totals(static_cast<std::size_t>(gv_seeds.count), 0);
  for_each_window(second, [&](int64_t i, int64_t key, int64_t) {
    ++out.patterns[i].first[key];
    ++totals[i];
  });
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    scanned_index::pattern_index& p = out.patterns[i];
    uint32_t run = 0;
    for (uint32_t& f : p.first) {
      const uint32_t c = f;
      f = run;
      run += c;
    }
    p.starts.assign(static_cast<std::size_t>(totals[i]), uint32_t{0});
  }
  // Placing moves each first[k] to the end of key k's range; shifting by one key restores it.
  for_each_window(second, [&](int64_t i, int64_t key, int64_t start) {
    scanned_index::pattern_index& p = out.patterns[i];
    p.starts[p.first[key]++] = static_cast<uint32_t>(start);
  });
  for (scanned_index::pattern_index& p : out.patterns) {
    for (std::size_t k = p.first.size() - 1; k > 0; --k) p.first[k] = p.first[k - 1];
    p.first[0] = 0;
  }
}

}  // namespace

bool scanned_index_fits(const sequence_set& second) {
  if (static_cast<int64_t>(second.data.size()) >= (int64_t{1} << 32) - 1) return false;
  int64_t bytes = 0;
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    if (gv_seeds.weight[i] > kHeaviestWeight) return false;
    bytes += 4 * ((int64_t{1} << gv_seeds.weight[i]) + 1) + 4 * second.size;
  }
  // At most about what the scan's own tables of a long query would take.
  return bytes <= 16 * second.size + (int64_t{1} << 26);
}

bool build_scanned_index(const sequence_set& second, scanned_index& out) {
  try {
    out.patterns.assign(static_cast<std::size_t>(gv_seeds.count), {});
    for (int64_t i = 0; i < gv_seeds.count; ++i) {
      out.patterns[i].first.assign((std::size_t{1} << gv_seeds.weight[i]) + 1, uint32_t{0});
    }
    fill_index(second, out);
    return true;
  } catch (const std::bad_alloc&) {
    // The search does without it, only slower.
    out.patterns = {};
    return false;
  }
}

bool window_keys_fit(const sequence_set& second) {
  const auto bytes = static_cast<int64_t>(second.data.size()) * 4 * gv_seeds.count;
  return gv_seeds.count <= 4 && bytes <= (int64_t{1} << 30);
}

bool build_window_keys(const sequence_set& second, scanned_index& out) {
  const auto count = static_cast<std::size_t>(gv_seeds.count);
  try {
    out.keys.assign(second.data.size() * count, scanned_index::kNoWindowKey);
  } catch (const std::bad_alloc&) {
    out.keys = {};
    return false;
  }
  out.patterns_of_keys = count;
  int64_t keys[kMaxPatterns];
  for (int64_t c = 0; c < second.nbchunks; ++c) {
    const int64_t start = second.chunkstart[c];
    const int64_t length = second.chunksize[c];
    window_key_reader reader(gv_seeds, 0, gv_seeds.count, second.data.data() + start, length);
    uint32_t* to = out.keys.data() + start * static_cast<int64_t>(count);
    for (int64_t p = 0; p < length; ++p) {
      reader.next(p, keys);
      for (std::size_t i = 0; i < count; ++i) {
        *to++ = keys[i] >= 0 ? static_cast<uint32_t>(keys[i]) : scanned_index::kNoWindowKey;
      }
    }
  }
  return true;
}

}  // namespace velk
