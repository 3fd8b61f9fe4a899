// Sorting of 64-bit words into increasing order by a least-significant-digit radix pass
// over only the bits in which the words differ: the words of a short record's seed hits
// span few of their 64 bits, and a few counting passes cost much less than comparisons.
// The result is the one increasing order of the words, as std::sort gives it.
//
// Thread rule: none; works on the caller's vectors.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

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
