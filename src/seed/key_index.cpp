#include "seed/key_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "seed/pattern.h"
#include "seed/window_keys.h"

namespace velk {

namespace {

constexpr int kBinCount = 64;

// Weights from which homopolymer and two-base words are left out of the index.
constexpr int64_t kHomopolymerWeight = 12;
constexpr int64_t kTwoBaseWeight = 16;

// The two-base words of a pair of bases are left out only while they are a small part of the
// keys: at most 2^-8 of them, as with the eight '#' of the lightest pattern of kTwoBaseWeight
// without '@'. Otherwise the key does not tell such a word from a varied one.
constexpr int kTwoBaseShareBits = 8;

// The key bits a base gives at a non-joker pattern symbol, as in window_key.
struct symbol_value {
  int shift;
  int64_t value;
};

symbol_value value_at(char symbol, int base) {
  if (symbol == '#') return {2, base};
  return {1, base & 1};
}

// The non-joker symbols of the pattern, in pattern order.
std::string solid_symbols(int64_t pattern) {
  std::string symbols;
  for (char s : gv_seeds.gp_motif[pattern]) {
    if (s == '#' || s == '@') symbols.push_back(s);
  }
  return symbols;
}

// Marks as excluded the keys of every window whose non-joker positions (`symbols`, in
// pattern order) hold only bases b1 and b2. Branches only where the two bases give different
// key bits, so the work is at most twice the number of distinct keys of the pair (one key
// for a homopolymer). Recursion depth is the number of non-joker positions (<= weight).
template <typename Mark>
void mark_words(const std::string& symbols, std::size_t j, int64_t key, int b1, int b2,
                const Mark& mark) {
  if (j == symbols.size()) {
    mark(key);
    return;
  }
  const symbol_value v1 = value_at(symbols[j], b1);
  const symbol_value v2 = value_at(symbols[j], b2);
  mark_words(symbols, j + 1, (key << v1.shift) | v1.value, b1, b2, mark);
  if (v2.value != v1.value) {
    mark_words(symbols, j + 1, (key << v2.shift) | v2.value, b1, b2, mark);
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

// Whether the two-base words of transversion pairs (A/C, A/T, G/C, G/T) are left out. Their
// bases differ in the low bit, so at an '@' such a word gives either bit, and only the '#'
// tell it from others: its keys are 2^-(number of '#') of all. (A transition pair, A/G or
// C/T, gives one bit at every '@': its keys are 2^-(number of non-joker positions) of all,
// from kTwoBaseWeight on never more than 2^-kTwoBaseShareBits.)
bool transversion_words_left_out(const std::string& symbols) {
  const auto solid = static_cast<int>(std::count(symbols.begin(), symbols.end(), '#'));
  return solid >= kTwoBaseShareBits;
}

constexpr bool transition_pair(int b1, int b2) { return (b1 & 1) == (b2 & 1); }

// Calls mark(k) for the low-complexity keys of the pattern (the dense form). Without '#' the
// four transversion pairs give the same keys, so a pair is skipped when an earlier pair
// gives the same keys; the total work stays within a small multiple of 2^weight.
template <typename Mark>
void exclude_low_complexity(int64_t pattern, const Mark& mark) {
  const int64_t weight = gv_seeds.weight[pattern];
  if (weight < kHomopolymerWeight) return;
  const std::string symbols = solid_symbols(pattern);
  for (int b = 0; b < 4; ++b) mark_words(symbols, 0, 0, b, b, mark);
  if (weight < kTwoBaseWeight) return;

  const bool transversions = transversion_words_left_out(symbols);
  std::array<std::array<int, 2>, 6> done{};
  int done_count = 0;
  for (int b1 = 0; b1 < 4; ++b1) {
    for (int b2 = b1 + 1; b2 < 4; ++b2) {
      if (!transversions && !transition_pair(b1, b2)) continue;
      bool seen = false;
      for (int i = 0; i < done_count && !seen; ++i) {
        seen = same_words(symbols, done[i][0], done[i][1], b1, b2);
      }
      if (seen) continue;
      mark_words(symbols, 0, 0, b1, b2, mark);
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

// The test of exclude_low_complexity for one key (the sparse form): whether some window
// made of one base (or of two bases, from kTwoBaseWeight on, of the pairs left out) alone has
// this key. A window of bases b1 and b2 gives at each '#' the base and at each '@' its low
// bit, so the key is one of theirs when the bases read at the '#' and the bits read at the
// '@' are all among them.
//
// By the bases (bits 0-3) and the bits (bits 4-5) read, whether one base, or two, gives them.
enum class pairs_left_out { none, transitions, all };

constexpr std::array<bool, 64> one_or_two_bases(pairs_left_out pairs) {
  std::array<bool, 64> table{};
  for (unsigned read = 0; read < 64; ++read) {
    const unsigned bases = read & 15, bits = read >> 4;
    for (int b1 = 0; b1 < 4; ++b1) {
      for (int b2 = b1; b2 < 4; ++b2) {
        const bool left_out = b2 == b1 || pairs == pairs_left_out::all ||
                              (pairs == pairs_left_out::transitions && transition_pair(b1, b2));
        if (!left_out) continue;
        const unsigned pair_bases = (1u << b1) | (1u << b2);
        const unsigned pair_bits = (1u << (b1 & 1)) | (1u << (b2 & 1));
        if ((bases & ~pair_bases) == 0 && (bits & ~pair_bits) == 0) table[read] = true;
      }
    }
  }
  return table;
}
constexpr std::array<bool, 64> kOneBase = one_or_two_bases(pairs_left_out::none);
constexpr std::array<bool, 64> kTransitionPairs = one_or_two_bases(pairs_left_out::transitions);
constexpr std::array<bool, 64> kTwoBases = one_or_two_bases(pairs_left_out::all);

// The table low_complexity_key reads for the pattern, or none when nothing is left out.
const std::array<bool, 64>* low_complexity_table(const std::string& symbols, int64_t weight) {
  if (weight < kHomopolymerWeight) return nullptr;
  if (weight < kTwoBaseWeight) return &kOneBase;
  return transversion_words_left_out(symbols) ? &kTwoBases : &kTransitionPairs;
}

bool low_complexity_key(const std::string& symbols, const std::array<bool, 64>* table,
                        int64_t key) {
  if (table == nullptr) return false;
  unsigned bases = 0;  // bit b: base b is read at some '#'
  unsigned bits = 0;   // bit v: low bit v is read at some '@'
  for (std::size_t j = symbols.size(); j-- > 0;) {
    if (symbols[j] == '#') {
      bases |= 1u << (key & 3);
      key >>= 2;
    } else {
      bits |= 1u << (key & 1);
      key >>= 1;
    }
  }
  return (*table)[bits << 4 | bases];
}

// Counts of keys by bin over all 2^weight keys, from the counts of the keys that occur
// (every other key is in bin 0).
struct key_histogram {
  std::array<int64_t, kBinCount> bins{};
  int64_t counted = 0;  // keys put in a bin above 0
  void add(int64_t count) {
    const int b = count_bin(count);
    if (b > 0) {
      ++bins[b];
      ++counted;
    }
  }
};

// The count above which a key is trimmed: the top of the smallest bin whose cumulative key
// count exceeds (1 - (t + 1e-32) / sqrt(N)) * N; the largest int64 when no bin does.
double trim_bound(int64_t keys) {
  const double n = static_cast<double>(keys);
  return (1.0 - (params().gv_trim + 1e-32) / std::sqrt(n)) * n;
}

int64_t trim_limit(const key_histogram& h, int64_t keys) {
  std::array<int64_t, kBinCount> histogram = h.bins;
  histogram[0] = keys - h.counted;
  const double bound = trim_bound(keys);
  int64_t cumulative = 0;
  for (int b = 0; b < kBinCount; ++b) {
    cumulative += histogram[b];
    if (static_cast<double>(cumulative) > bound) return bin_limit(b);
  }
  return std::numeric_limits<int64_t>::max();
}

// False when no key can be trimmed: with a bound above N - 1 only the cumulative count of
// the highest bin in use, N, exceeds it, and no key counts more than that bin's top. (The
// default -t on the default key space.)
bool trimming_possible(int64_t keys) { return trim_bound(keys) <= static_cast<double>(keys) - 1.0; }

// Calls visit(p, k) for the windows p = 0 .. windows - 1 that have a key k, in order, after
// prefetch(k) was called kKeysAhead windows earlier and then_prefetch(k) kThenAhead windows
// earlier: the tables a build counts into are far larger than the caches, and without the
// prefetch each window waits for its entry; then_prefetch may read that entry to fetch
// what it points to (where a window's position is placed).
constexpr int64_t kKeysAhead = 32;
constexpr int64_t kThenAhead = 16;

struct no_prefetch {
  void operator()(int64_t) const {}
};

template <typename Prefetch, typename Visit, typename ThenPrefetch = no_prefetch>
void for_each_window_key(window_key_reader& reader, int64_t windows, const Prefetch& prefetch,
                         const Visit& visit, const ThenPrefetch& then_prefetch = {}) {
  std::array<int64_t, kKeysAhead> ring{};
  const int64_t ahead = std::min(windows, kKeysAhead);
  for (int64_t p = 0; p < ahead; ++p) {
    int64_t k = -1;
    reader.next(p, &k);
    if (k >= 0) prefetch(k);
    ring[static_cast<std::size_t>(p)] = k;
  }
  for (int64_t p = 0; p < windows; ++p) {
    int64_t& slot = ring[static_cast<std::size_t>(p % kKeysAhead)];
    const int64_t k = slot;
    if (p + kKeysAhead < windows) {
      int64_t next = -1;
      reader.next(p + kKeysAhead, &next);
      if (next >= 0) prefetch(next);
      slot = next;
    }
    if (p + kThenAhead < windows) {
      const int64_t later = ring[static_cast<std::size_t>((p + kThenAhead) % kKeysAhead)];
      if (later >= 0) then_prefetch(later);
    }
    if (k >= 0) visit(p, k);
  }
}

// Counting sort over a table of 2^weight offsets. The window keys are computed twice (to
// count, then to place) rather than kept: rolling keys cost less than a 4-byte array per
// base of the chunk.
template <typename T>
void build_dense(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                 basic_key_index<T>& index) {
  const int64_t keys = int64_t{1} << gv_seeds.weight[pattern];
  const int64_t span = gv_seeds.span[pattern];
  const int64_t windows = std::max<int64_t>(length - span + 1, 0);
  large_vector<T>& first = index.first;  // counts, then offsets
  checked_assign(first, static_cast<std::size_t>(keys) + 1, T{0}, "first");
  // Keys left out: low-complexity, then trimmed.
  std::vector<bool> skip;
  checked_assign(skip, static_cast<std::size_t>(keys), false, "count");
  exclude_low_complexity(pattern, [&skip](int64_t k) { skip[k] = true; });

  // The hot passes read `first` alone: every key is counted, a key left out then gets the
  // offset kLeftOut, which the placing pass tests.
  constexpr T kLeftOut = std::numeric_limits<T>::max();
  auto fetch = [&first](int64_t k) { __builtin_prefetch(&first[static_cast<std::size_t>(k)], 1); };
  window_key_reader counting(gv_seeds, pattern, 1, query, length);
  for_each_window_key(counting, windows, fetch, [&first](int64_t, int64_t k) { ++first[k]; });

  key_histogram histogram;
  for (int64_t k = 0; k < keys; ++k) {
    if (!skip[k]) histogram.add(first[k]);
  }
  const int64_t limit = trim_limit(histogram, keys);
  for (int64_t k = 0; k < keys; ++k) {
    if (!skip[k] && static_cast<int64_t>(first[k]) > limit) {
      skip[k] = true;
      ++nb_keys_removed;
    }
  }
  T run = 0;
  for (int64_t k = 0; k < keys; ++k) {
    const T c = first[k];
    if (skip[k]) {
      first[k] = kLeftOut;
    } else {
      first[k] = run;
      run = static_cast<T>(run + c);
    }
  }
  first[keys] = run;
  const auto total = static_cast<int64_t>(run);

  large_vector<T>& out = index.listcompress;
  checked_assign(out, static_cast<std::size_t>(total) + 1, T{0}, "listcompress");
  window_key_reader placing(gv_seeds, pattern, 1, query, length);
  for_each_window_key(
      placing, windows, fetch,
      [&](int64_t p, int64_t k) {
        T& at = first[k];
        if (at != kLeftOut) out[at++] = static_cast<T>(p + span);
      },
      [&](int64_t k) {
        const T at = first[k];
        if (at != kLeftOut) __builtin_prefetch(&out[at], 1);
      });
  // Each first[k] now holds the end of key k's range, the start of key k + 1's; a key left
  // out has an empty range, ending where the previous key's ends.
  for (int64_t k = 0; k < keys; ++k) {
    if (first[k] == kLeftOut) first[k] = k == 0 ? T{0} : first[k - 1];
  }
  for (int64_t k = keys - 1; k > 0; --k) first[k] = first[k - 1];
  first[0] = 0;
  index.buckets = {};
  index.keys = {};
  index.blocks = {};
  index.within = {};
  index.overflow_keys = {};
  index.overflow_starts = {};
  index.total = total;
}

// The blocked form is a counting sort in two levels, with no table of 2^weight offsets: the
// windows are first spread by the high bits of their keys into consecutive parts of `out`
// (few enough parts that their write positions stay in the cache); each part is then counted
// and placed by the low bits, within a slice of counts small enough for the first-level
// cache. A spread entry holds the low bits of its key and, above them, how far its window
// lies after the part's previous window: a part's windows come in increasing order, so
// the gap fits in the entry's other bits, and no array beside `out` is needed for the low
// bits (it took half as much again as the positions). A gap too long for its bits is
// bridged by entries of the bridge value without a window. False, the index untouched, for a
// pattern too light for a part of a slice (its dense table is small anyway).
constexpr int64_t kSliceBits = 12;
constexpr int64_t kSpreadAhead = 32;
static_assert(kMaxPatternWeight - kSliceBits <= 18, "the parts stay few");

// Where the blocked build keeps the entries, then the positions: the index's words, or
// (packed_key_index) 3 bytes each, the gaps then of 12 bits. The other strand's entries
// differ by their bridges: an array gets a thirty-second more room than its first build asks
// for (never touched unless needed), so that the next build reuses its cleared pages; one
// still too small is given back before the larger one is taken, as nothing in it is read
// again and both at once would be the run's peak.
template <typename V>
void assign_zeros(V& v, std::size_t n) {
  if (n > v.capacity()) {
    V().swap(v);
    try {
      v.reserve(n + n / 32);
    } catch (const std::bad_alloc&) {
      allocation_error("listcompress");
    } catch (const std::length_error&) {
      allocation_error("listcompress");
    }
  }
  checked_assign(v, n, typename V::value_type{0}, "listcompress");
}

template <typename T>
struct word_store {
  static constexpr int64_t kEntryBits = 32;
  large_vector<T>& words;
  void assign(int64_t n) { assign_zeros(words, static_cast<std::size_t>(n) + 1); }
  int64_t get(int64_t i) const { return static_cast<int64_t>(words[static_cast<std::size_t>(i)]); }
  void set(int64_t i, int64_t v) { words[static_cast<std::size_t>(i)] = static_cast<T>(v); }
  const void* address(int64_t i) const { return words.data() + i; }
  void finish(int64_t total) {
    words.resize(static_cast<std::size_t>(total) + 1);
    words[static_cast<std::size_t>(total)] = 0;
  }
};

struct packed_store {
  static constexpr int64_t kEntryBits = 24;
  static constexpr int64_t kBytes = packed_key_index::kPositionBytes;
  large_vector<uint8_t>& bytes;
  void assign(int64_t n) { assign_zeros(bytes, static_cast<std::size_t>(n * kBytes) + 1); }
  int64_t get(int64_t i) const { return packed_key_index::read(bytes.data() + i * kBytes); }
  // Two stores rather than a 4-byte one: the next position may be written already.
  void set(int64_t i, int64_t v) {
    uint8_t* at = bytes.data() + i * kBytes;
    const auto low = static_cast<uint16_t>(v);
    std::memcpy(at, &low, sizeof low);
    at[2] = static_cast<uint8_t>(v >> 16);
  }
  const void* address(int64_t i) const { return bytes.data() + i * kBytes; }
  void finish(int64_t total) {
    bytes.resize(static_cast<std::size_t>(total * kBytes) + 1);
    bytes[static_cast<std::size_t>(total * kBytes)] = 0;
  }
};

template <typename T, typename Store>
bool build_blocked(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   basic_key_index<T>& index, Store out) {
  using index_type = basic_key_index<T>;
  constexpr int64_t kGapBridge = (int64_t{1} << (Store::kEntryBits - kSliceBits)) - 1;
  const int64_t weight = gv_seeds.weight[pattern];
  if (weight < kSliceBits) return false;
  const int64_t keys = int64_t{1} << weight;
  const int64_t span = gv_seeds.span[pattern];
  const int64_t windows = std::max<int64_t>(length - span + 1, 0);
  const int64_t parts = keys >> kSliceBits;
  const int64_t slice_keys = int64_t{1} << kSliceBits;
  const int64_t low_mask = slice_keys - 1;
  // Everything below is by mixed key (index.mixed, which reads the size of `within`).
  auto mix = [keys](int64_t k) {
    return static_cast<int64_t>((static_cast<uint64_t>(k) * index_type::kKeyMixer) &
                                static_cast<uint64_t>(keys - 1));
  };
  // Keys left out: low-complexity, then trimmed.
  std::vector<bool> skip;
  checked_assign(skip, static_cast<std::size_t>(keys), false, "count");
  exclude_low_complexity(pattern, [&](int64_t k) { skip[mix(k)] = true; });

  // part_start[h + 1] counts the entries of part h, then part_start[h] is where it starts;
  // last[h] is the window its latest entry stands for.
  std::vector<int64_t> part_start;
  checked_assign(part_start, static_cast<std::size_t>(parts) + 1, int64_t{0}, "parts");
  std::vector<int64_t> last;
  checked_assign(last, static_cast<std::size_t>(parts), int64_t{0}, "parts");
  {
    window_key_reader counting(gv_seeds, pattern, 1, query, length);
    for (int64_t p = 0; p < windows; ++p) {
      int64_t k = -1;
      counting.next(p, &k);
      if (k < 0) continue;
      const auto h = static_cast<std::size_t>(mix(k) >> kSliceBits);
      const int64_t gap = p - last[h];
      // A division per window would cost a tenth of the build: bridges are rare.
      part_start[h + 1] += gap < kGapBridge ? 1 : 1 + gap / kGapBridge;
      last[h] = p;
    }
  }
  for (int64_t h = 0; h < parts; ++h) part_start[h + 1] += part_start[h];
  const int64_t entries = part_start[parts];

  // Spread: each part's windows in increasing order, as gaps and low bits.
  out.assign(entries);
  {
    std::vector<int64_t> at(part_start.begin(), part_start.end() - 1);
    std::fill(last.begin(), last.end(), int64_t{0});
    window_key_reader spreading(gv_seeds, pattern, 1, query, length);
    for (int64_t p = 0; p < windows; ++p) {
      int64_t k = -1;
      spreading.next(p, &k);
      if (k < 0) continue;
      const int64_t m = mix(k);
      const auto h = static_cast<std::size_t>(m >> kSliceBits);
      int64_t i = at[h];
      int64_t gap = p - last[h];
      last[h] = p;
      for (; gap >= kGapBridge; gap -= kGapBridge) out.set(i++, kGapBridge << kSliceBits);
      at[h] = i + 1;
      // Too many parts for the hardware to follow each as a stream: the line each part
      // writes next is fetched ahead.
      __builtin_prefetch(out.address(std::min(i + kSpreadAhead, entries)), 1);
      out.set(i, gap << kSliceBits | (m & low_mask));
    }
  }
  std::vector<T> count(static_cast<std::size_t>(slice_keys));
  auto count_part = [&](int64_t h) {
    std::fill(count.begin(), count.end(), T{0});
    for (int64_t i = part_start[h]; i < part_start[h + 1]; ++i) {
      const int64_t e = out.get(i);
      if ((e >> kSliceBits) != kGapBridge) ++count[e & low_mask];
    }
  };
  key_histogram histogram;
  for (int64_t h = 0; h < parts; ++h) {
    count_part(h);
    for (int64_t j = 0; j < slice_keys; ++j) {
      if (!skip[(h << kSliceBits) + j]) histogram.add(count[j]);
    }
  }
  const int64_t limit = trim_limit(histogram, keys);

  // Starts, then positions, part by part in increasing order: a part's kept positions go to
  // offsets at or below its own range (keys left out only move them down) and within it, so
  // the part is copied aside first and no later part is overwritten.
  checked_assign(index.blocks, static_cast<std::size_t>(keys / index_type::kBlockKeys) + 1, T{0},
                 "blocks");
  checked_assign(index.within, static_cast<std::size_t>(keys), uint8_t{0}, "within");
  index.overflow_keys.clear();
  index.overflow_starts.clear();
  std::vector<T> cursor(static_cast<std::size_t>(slice_keys));
  std::vector<int64_t> aside;
  int64_t removed = 0;
  T run = 0;
  T block_start = 0;
  for (int64_t h = 0; h < parts; ++h) {
    count_part(h);
    const int64_t base_key = h << kSliceBits;
    for (int64_t j = 0; j < slice_keys; ++j) {
      const int64_t k = base_key + j;
      if ((k & (index_type::kBlockKeys - 1)) == 0) {
        block_start = run;
        index.blocks[static_cast<std::size_t>(k >> index_type::kBlockShift)] = run;
      }
      if (run - block_start >= index_type::kOverflow) {
        index.within[static_cast<std::size_t>(k)] = index_type::kOverflow;
        index.overflow_keys.push_back(k);
        index.overflow_starts.push_back(run);
      } else {
        index.within[static_cast<std::size_t>(k)] = static_cast<uint8_t>(run - block_start);
      }
      cursor[j] = run;
      if (skip[k]) continue;
      if (static_cast<int64_t>(count[j]) > limit) {
        skip[k] = true;
        ++removed;
        continue;
      }
      run = static_cast<T>(run + count[j]);
    }
    const int64_t from = part_start[h];
    const int64_t n = part_start[h + 1] - from;
    aside.resize(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) aside[static_cast<std::size_t>(i)] = out.get(from + i);
    int64_t p = 0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t e = aside[static_cast<std::size_t>(i)];
      p += e >> kSliceBits;
      if ((e >> kSliceBits) == kGapBridge) continue;
      const auto j = static_cast<std::size_t>(e & low_mask);
      if (!skip[base_key + static_cast<int64_t>(j)])
        out.set(static_cast<int64_t>(cursor[j]++), p + span);
    }
  }
  index.blocks[static_cast<std::size_t>(keys / index_type::kBlockKeys)] = run;
  const auto total = static_cast<int64_t>(run);
  out.finish(total);
  nb_keys_removed += removed;
  index.first = {};
  index.buckets = {};
  index.keys = {};
  index.total = total;
  return true;
}

// The sparse form is built in passes over the windows (count by bucket, place) and then over
// the buckets (settle_buckets, compact_buckets). Each bucket pass works on one bucket at a
// time and the window passes could count and place block by block, which is where the
// build may be split between threads.

// Low-complexity keys are given this key while the buckets are settled (no key of 30 bits
// or less has it), then left out with their positions.
constexpr uint32_t kExcludedKey = UINT32_MAX;
static_assert(kMaxPatternWeight < 32, "a key and kExcludedKey fit in 32 bits");

// Sorts each bucket of [first_bucket, last_bucket) by key, keeping each key's positions in
// increasing order, marks the low-complexity keys kExcludedKey and counts the others into
// `histogram`.
template <typename T>
void settle_buckets(basic_key_index<T>& index, uint64_t first_bucket, uint64_t last_bucket,
                    const std::string& symbols, const std::array<bool, 64>* low_complexity,
                    key_histogram& histogram) {
  std::vector<std::pair<uint32_t, T>> entries;
  uint32_t* keys = index.keys.data();
  T* positions = index.listcompress.data();
  for (uint64_t b = first_bucket; b < last_bucket; ++b) {
    const auto begin = static_cast<std::size_t>(index.buckets[b]);
    const auto end = static_cast<std::size_t>(index.buckets[b + 1]);
    if (end - begin > 1) {
      // Positions were placed in increasing order and differ: sorting by (key, position)
      // keeps them in order within a key.
      entries.clear();
      for (std::size_t i = begin; i < end; ++i) entries.emplace_back(keys[i], positions[i]);
      std::sort(entries.begin(), entries.end());
      for (std::size_t i = begin; i < end; ++i) {
        keys[i] = entries[i - begin].first;
        positions[i] = entries[i - begin].second;
      }
    }
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i + 1;
      while (j < end && keys[j] == keys[i]) ++j;
      if (low_complexity_key(symbols, low_complexity, keys[i])) {
        std::fill(keys + i, keys + j, kExcludedKey);
      } else {
        histogram.add(static_cast<int64_t>(j - i));
      }
      i = j;
    }
  }
}

// Moves the positions kept (neither low-complexity nor counted above `limit`) to the front,
// bucket by bucket, and sets the bucket offsets and the total. Counts the trimmed keys.
template <typename T>
void compact_buckets(basic_key_index<T>& index, int64_t limit, int64_t& nb_keys_removed) {
  uint32_t* keys = index.keys.data();
  T* positions = index.listcompress.data();
  const std::size_t bucket_count = index.buckets.size() - 1;
  std::size_t kept = 0;
  for (std::size_t b = 0; b < bucket_count; ++b) {
    const auto begin = static_cast<std::size_t>(index.buckets[b]);
    const auto end = static_cast<std::size_t>(index.buckets[b + 1]);
    index.buckets[b] = static_cast<T>(kept);
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i + 1;
      while (j < end && keys[j] == keys[i]) ++j;
      if (keys[i] == kExcludedKey) {
      } else if (static_cast<int64_t>(j - i) > limit) {
        ++nb_keys_removed;
      } else {
        std::copy(keys + i, keys + j, keys + kept);
        std::copy(positions + i, positions + j, positions + kept);
        kept += j - i;
      }
      i = j;
    }
  }
  index.buckets[bucket_count] = static_cast<T>(kept);
  index.total = static_cast<int64_t>(kept);
  index.keys.resize(kept);
  index.listcompress.resize(kept + 1);
  index.listcompress[kept] = 0;
}

// Four buckets per window make most look-ups of a key that does not occur end at its
// bucket's offsets, up to kMostBucketBits (16 MB of offsets); a longer chunk has more
// windows per bucket.
constexpr int kMostBucketBits = 22;

// The stored positions with their keys, in buckets of a quarter of a window on average, or
// 2^kMostBucketBits buckets.
template <typename T>
void build_sparse(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                  basic_key_index<T>& index) {
  const int64_t keys = int64_t{1} << gv_seeds.weight[pattern];
  const int64_t span = gv_seeds.span[pattern];
  const int64_t windows = std::max<int64_t>(length - span + 1, 0);
  int bits = 1;
  while ((int64_t{1} << bits) < 4 * windows && bits < kMostBucketBits) ++bits;
  index.first = {};
  index.blocks = {};
  index.within = {};
  index.overflow_keys = {};
  index.overflow_starts = {};
  index.bucket_shift = 64 - bits;
  const std::size_t bucket_count = std::size_t{1} << bits;
  large_vector<T>& buckets = index.buckets;  // counts, then offsets
  checked_assign(buckets, bucket_count + 1, T{0}, "first");

  int64_t stored = 0;
  auto fetch = [&index](int64_t k) { __builtin_prefetch(&index.buckets[index.bucket_of(k)], 1); };
  window_key_reader counting(gv_seeds, pattern, 1, query, length);
  for_each_window_key(counting, windows, fetch, [&](int64_t, int64_t k) {
    ++buckets[index.bucket_of(k)];
    ++stored;
  });
  T run = 0;
  for (std::size_t b = 0; b < bucket_count; ++b) {
    const T c = buckets[b];
    buckets[b] = run;
    run = static_cast<T>(run + c);
  }
  buckets[bucket_count] = run;

  checked_assign(index.keys, static_cast<std::size_t>(stored), uint32_t{0}, "list");
  checked_assign(index.listcompress, static_cast<std::size_t>(stored) + 1, T{0}, "listcompress");
  window_key_reader placing(gv_seeds, pattern, 1, query, length);
  for_each_window_key(
      placing, windows, fetch,
      [&](int64_t p, int64_t k) {
        const T at = buckets[index.bucket_of(k)]++;
        index.keys[at] = static_cast<uint32_t>(k);
        index.listcompress[at] = static_cast<T>(p + span);
      },
      [&](int64_t k) {
        const T at = buckets[index.bucket_of(k)];
        __builtin_prefetch(&index.keys[at], 1);
        __builtin_prefetch(&index.listcompress[at], 1);
      });
  // Each buckets[b] now holds the end of bucket b, the start of bucket b + 1.
  for (std::size_t b = bucket_count - 1; b > 0; --b) buckets[b] = buckets[b - 1];
  buckets[0] = 0;

  const std::string symbols = solid_symbols(pattern);
  key_histogram histogram;
  settle_buckets(index, 0, bucket_count, symbols,
                 low_complexity_table(symbols, gv_seeds.weight[pattern]), histogram);
  const int64_t limit =
      trimming_possible(keys) ? trim_limit(histogram, keys) : std::numeric_limits<int64_t>::max();
  compact_buckets(index, limit, nb_keys_removed);
}

}  // namespace

index_form gv_forced_index_form = index_form::automatic;

bool direct_table_fits(int64_t weight, int64_t length) {
  const int64_t keys = int64_t{1} << weight;
  const int64_t bound = std::max(kDirectTableFreeEntries, kDirectTableEntriesPerBase * length);
  return length >= keys / 8 && keys <= bound;
}

namespace {

// The form of an index_form::automatic build, unless a test forces one.
index_form automatic_form(int64_t weight, int64_t length) {
  if (!direct_table_fits(weight, length)) return index_form::sparse;
  return params().gv_blocked_index ? index_form::blocked : index_form::dense;
}

}  // namespace

template <typename T>
void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   basic_key_index<T>& index, index_form form) {
  if (form == index_form::automatic) form = gv_forced_index_form;
  if (form == index_form::automatic) form = automatic_form(gv_seeds.weight[pattern], length);
  if (form == index_form::sparse) {
    build_sparse(query, length, pattern, nb_keys_removed, index);
  } else if (form != index_form::blocked ||
             !build_blocked(query, length, pattern, nb_keys_removed, index,
                            word_store<T>{index.listcompress})) {
    build_dense(query, length, pattern, nb_keys_removed, index);
  }
}

template void CreateKeyList(const uint8_t*, int64_t, int64_t, int64_t&, key_index&, index_form);
template void CreateKeyList(const uint8_t*, int64_t, int64_t, int64_t&, wide_key_index&,
                            index_form);

bool packed_index_fits(int64_t length) {
  if (gv_forced_index_form != index_form::automatic) return false;
  if (length >= packed_key_index::kLongestChunk) return false;
  for (int64_t i = 0; i < gv_seeds.count; ++i) {
    // A pattern too light for the blocked build's slices gets the dense table.
    const int64_t weight = gv_seeds.weight[i];
    if (weight < kSliceBits || automatic_form(weight, length) != index_form::blocked) return false;
  }
  return true;
}

void CreateKeyList(const uint8_t* query, int64_t length, int64_t pattern, int64_t& nb_keys_removed,
                   packed_key_index& index) {
  // packed_index_fits asked for patterns of kSliceBits or more: the build takes place.
  build_blocked(query, length, pattern, nb_keys_removed, index.table,
                packed_store{index.positions});
  index.total = index.table.total;
}

}  // namespace velk
