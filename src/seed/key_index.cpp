#include "seed/key_index.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "seed/pattern.h"

namespace velk {

namespace {

constexpr const char* kFunction = "CreateKeyList";

// Values of first[k] while the index is built; a position (>= 0) otherwise.
constexpr int64_t kNoPosition = -1;
constexpr int64_t kExcluded = -2;

constexpr int kBinCount = 64;

// Weights from which homopolymer and two-base words are left out of the index.
constexpr int64_t kHomopolymerWeight = 12;
constexpr int64_t kTwoBaseWeight = 16;

// The key bits a base gives at a non-joker pattern symbol, as in window_key.
struct symbol_value {
  int shift;
  int64_t value;
};

symbol_value value_at(char symbol, int base) {
  if (symbol == '#') return {2, base};
  return {1, base & 1};
}

// Marks as excluded the keys of every window whose non-joker positions (`symbols`, in
// pattern order) hold only bases b1 and b2. Branches only where the two bases give different
// key bits, so the work is at most twice the number of distinct keys of the pair (one key
// for a homopolymer). Recursion depth is the number of non-joker positions (<= weight).
void mark_words(const std::string& symbols, std::size_t j, int64_t key, int b1, int b2,
                int64_t* first) {
  if (j == symbols.size()) {
    first[key] = kExcluded;
    return;
  }
  const symbol_value v1 = value_at(symbols[j], b1);
  const symbol_value v2 = value_at(symbols[j], b2);
  mark_words(symbols, j + 1, (key << v1.shift) | v1.value, b1, b2, first);
  if (v2.value != v1.value) {
    mark_words(symbols, j + 1, (key << v2.shift) | v2.value, b1, b2, first);
  }
}

// True when the pairs {a1, a2} and {b1, b2} give the same set of key bits at every
// non-joker position, hence the same keys.
bool same_words(const std::string& symbols, int a1, int a2, int b1, int b2) {
  for (char s : symbols) {
    int64_t x1 = value_at(s, a1).value, x2 = value_at(s, a2).value;
    int64_t y1 = value_at(s, b1).value, y2 = value_at(s, b2).value;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 != y1 || x2 != y2) return false;
  }
  return true;
}

// Sets first[k] = kExcluded for the low-complexity keys of the pattern. Without '#' the
// four transversion pairs give the same keys (every key when the pattern is all '@'), so
// a pair is skipped when an earlier pair gives the same keys; the total work stays within
// a small multiple of 2^weight.
void exclude_low_complexity(int64_t pattern, int64_t* first) {
  const int64_t weight = gv_seeds.weight[pattern];
  if (weight < kHomopolymerWeight) return;
  std::string symbols;
  for (char s : gv_seeds.gp_motif[pattern]) {
    if (s == '#' || s == '@') symbols.push_back(s);
  }
  for (int b = 0; b < 4; ++b) mark_words(symbols, 0, 0, b, b, first);
  if (weight < kTwoBaseWeight) return;

  std::array<std::array<int, 2>, 6> done{};
  int done_count = 0;
  for (int b1 = 0; b1 < 4; ++b1) {
    for (int b2 = b1 + 1; b2 < 4; ++b2) {
      bool seen = false;
      for (int i = 0; i < done_count && !seen; ++i) {
        seen = same_words(symbols, done[i][0], done[i][1], b1, b2);
      }
      if (seen) continue;
      mark_words(symbols, 0, 0, b1, b2, first);
      done[done_count++] = {b1, b2};
    }
  }
}

// Bin b >= 1 holds counts 2^b .. 2^(b+1) - 1; bin 0 holds 0 and 1.
int count_bin(int64_t c) {
  if (c <= 1) return 0;
  return static_cast<int>(std::bit_width(static_cast<uint64_t>(c))) - 1;
}

// The largest count that bin b holds.
int64_t bin_limit(int b) {
  if (b >= 62) return std::numeric_limits<int64_t>::max();
  return (int64_t{1} << (b + 1)) - 1;
}

// The smallest bin whose cumulative key count exceeds (1 - (t + 1e-32) / sqrt(N)) * N, or
// -1 when none does (then nothing is trimmed).
int trimming_bin(const std::vector<int64_t>& count, int64_t keys) {
  std::array<int64_t, kBinCount> histogram{};
  for (int64_t k = 0; k < keys; ++k) ++histogram[count_bin(count[k])];
  const double n = static_cast<double>(keys);
  const double bound = (1.0 - (gv_trim + 1e-32) / std::sqrt(n)) * n;
  int64_t cumulative = 0;
  for (int b = 0; b < kBinCount; ++b) {
    cumulative += histogram[b];
    if (static_cast<double>(cumulative) > bound) return b;
  }
  return -1;
}

}  // namespace

void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   key_index& index) {
  const int64_t keys = int64_t{1} << gv_seeds.weight[pattern];
  const int64_t span = gv_seeds.span[pattern];
  const auto nkeys = static_cast<std::size_t>(keys);
  std::vector<int64_t>& first = index.first;

  std::vector<int64_t> bucklet;
  checked_assign(bucklet, nkeys, int64_t{0}, "bucklet", kFunction);
  checked_assign(first, nkeys + 1, kNoPosition, "first", kFunction);
  std::vector<int64_t> count;
  checked_assign(count, nkeys, int64_t{0}, "count", kFunction);
  // Indexed by window end position (0 .. length): the next end position with the same key.
  std::vector<int64_t> list;
  checked_assign(list, static_cast<std::size_t>(length) + 1, kNoPosition, "list", kFunction);

  exclude_low_complexity(pattern, first.data());

  int64_t total = 0;
  for (int64_t p = 0; p + span <= length; ++p) {
    int64_t k = 0;
    if (!window_key(gv_seeds, pattern, query + p, k)) continue;
    if (first[k] == kExcluded) continue;
    const int64_t end = p + span;
    if (first[k] == kNoPosition) {
      first[k] = end;
    } else {
      list[bucklet[k]] = end;
    }
    bucklet[k] = end;
    ++count[k];
    ++total;
  }
  std::vector<int64_t>().swap(bucklet);

  const int bin = trimming_bin(count, keys);
  const int64_t limit = bin < 0 ? std::numeric_limits<int64_t>::max() : bin_limit(bin);
  for (int64_t k = 0; k < keys; ++k) {
    if (first[k] < 0) {
      first[k] = kNoPosition;
    } else if (count[k] > limit) {
      first[k] = kNoPosition;
      total -= count[k];
      ++nb_keys_removed;
    }
  }
  std::vector<int64_t>().swap(count);

  std::vector<int64_t>& out = index.listcompress;
  checked_assign(out, static_cast<std::size_t>(total) + 1, int64_t{0}, "listcompress", kFunction);
  int64_t cursor = 0;
  for (int64_t k = 0; k < keys; ++k) {
    int64_t pos = first[k];
    first[k] = cursor;
    for (; pos >= 0; pos = list[pos]) out[cursor++] = pos;
  }
  first[keys] = cursor;
}

}  // namespace velk
