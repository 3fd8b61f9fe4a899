// Sorting of 64-bit words into increasing order by counting passes over only the bits in
// which the words differ: the words of a short record's seed hits span few of their 64 bits,
// and counting costs much less than comparisons. Up to a few tens of thousands of words
// passes over the highest differing bits leave little for an insertion pass to finish; more
// words take least-significant-digit passes over all of them. The result is the one
// increasing order of the words, as std::sort gives it.
//
// Thread rule: none; works on the caller's vectors.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

// Up to this many words, the counting passes cover only the highest differing bits.
inline constexpr std::size_t kTopPassesUpTo = std::size_t{1} << 16;

// Two counting passes of kBits bits over the highest bits of `differ` (the bits in which the
// words differ, not 0), then one insertion pass for what lies below them. A short record's
// hits are put in the order of their window starts, the top bits: the words with one start
// are already in order, and the insertion pass only checks. Words that the passes leave far
// from their places (many equal top bits) are sorted whole instead. Two passes of 11 or 12
// bits cost less than three of 8 for a few thousand words: a pass over the words costs more
// than the counts of its digits.
template <int kBits>
inline void top_passes_sort(std::vector<uint64_t>& words, std::vector<uint64_t>& scratch,
                            uint64_t differ) {
  constexpr int kPasses = 2;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const std::size_t n = words.size();
  const int top = 63 - __builtin_clzll(differ);
  const int low = __builtin_ctzll(differ);
  int shifts[kPasses] = {};
  int passes = 0;
  for (int end = top + 1; passes < kPasses && end > low; end -= kBits) {
    shifts[passes++] = std::max(low, end - kBits);
  }
  std::array<std::array<uint32_t, kBuckets + 1>, kPasses> counts;
  for (int p = 0; p < passes; ++p) counts[p].fill(0);
  for (const uint64_t w : words) {
    for (int p = 0; p < passes; ++p) ++counts[p][((w >> shifts[p]) & (kBuckets - 1)) + 1];
  }
  for (int p = 0; p < passes; ++p) {
    for (std::size_t k = 1; k <= kBuckets; ++k) counts[p][k] += counts[p][k - 1];
  }
  scratch.resize(n);
  uint64_t* from = words.data();
  uint64_t* to = scratch.data();
  for (int p = passes - 1; p >= 0; --p) {  // the lowest digit first
    const int shift = shifts[p];
    uint32_t* at = counts[p].data();
    for (std::size_t j = 0; j < n; ++j) {
      const uint64_t w = from[j];
      to[at[(w >> shift) & (kBuckets - 1)]++] = w;
    }
    std::swap(from, to);
  }
  if (from != words.data()) words.swap(scratch);
  uint64_t* a = words.data();
  std::size_t moves = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const uint64_t w = a[i];
    if (w >= a[i - 1]) [[likely]]
      continue;
    std::size_t j = i;
    for (; j > 0 && a[j - 1] > w; --j) a[j] = a[j - 1];
    a[j] = w;
    moves += i - j;
    if (moves > 4 * n) {
      std::sort(a, a + n);
      return;
    }
  }
}

// Sorts `words`; `scratch` is working space, left in any state (the two may trade storage).
inline void radix_sort_words(std::vector<uint64_t>& words, std::vector<uint64_t>& scratch) {
  constexpr int kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  constexpr int kMaxDigits = (64 + kDigitBits - 1) / kDigitBits;
  // Below this, the counting tables cost more than the comparisons.
  constexpr std::size_t kRadixFrom = 512;
  const std::size_t n = words.size();
  if (n < kRadixFrom || n > UINT32_MAX) {
    std::sort(words.begin(), words.end());
    return;
  }
  uint64_t all_and = ~uint64_t{0};
  uint64_t all_or = 0;
  for (const uint64_t w : words) {
    all_and &= w;
    all_or |= w;
  }
  // Each digit starts at the lowest differing bit above the previous one; the bits no
  // digit covers are the same in every word, so they do not change the order.
  const uint64_t differ = all_and ^ all_or;
  std::array<int, kMaxDigits> shifts{};
  int digits = 0;
  for (int from = 0; from < 64 && (differ >> from) != 0;) {
    from += __builtin_ctzll(differ >> from);
    shifts[static_cast<std::size_t>(digits++)] = from;
    from += kDigitBits;
  }
  if (digits == 0) return;
  if (n <= kTopPassesUpTo) {
    // Up to a few thousand words, the counts of 12-bit digits would cost more than they save.
    if (n <= 6144) {
      top_passes_sort<11>(words, scratch, differ);
    } else {
      top_passes_sort<12>(words, scratch, differ);
    }
    return;
  }
  std::vector<std::array<uint32_t, kBuckets>> counts(static_cast<std::size_t>(digits));
  for (auto& c : counts) c.fill(0);
  for (const uint64_t w : words) {
    for (int d = 0; d < digits; ++d) {
      ++counts[static_cast<std::size_t>(d)]
              [(w >> shifts[static_cast<std::size_t>(d)]) & (kBuckets - 1)];
    }
  }
  scratch.resize(n);
  uint64_t* from = words.data();
  uint64_t* to = scratch.data();
  for (int d = 0; d < digits; ++d) {
    auto& c = counts[static_cast<std::size_t>(d)];
    uint32_t run = 0;
    for (uint32_t& b : c) {
      const uint32_t k = b;
      b = run;
      run += k;
    }
    const int shift = shifts[static_cast<std::size_t>(d)];
    for (std::size_t j = 0; j < n; ++j) {
      const uint64_t w = from[j];
      to[c[(w >> shift) & (kBuckets - 1)]++] = w;
    }
    std::swap(from, to);
  }
  if (from != words.data()) words.swap(scratch);
}

}  // namespace velk
