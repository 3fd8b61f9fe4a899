// Sorting of 64-bit words into increasing order by counting passes over only the bits in
// which the words differ: the words of a short record's seed hits span few of their 64 bits,
// and counting costs much less than comparisons. Up to a few tens of thousands of words one
// pass by the highest differing bits puts them in buckets of mostly one word, which an
// insertion pass finishes; more words take least-significant-digit passes. The result is the one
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

// The tables of bucket_sort_words, kept by each thread from one sort to the next: the
// bucket offsets, and the buckets that filled up.
struct bucket_scratch {
  std::vector<uint32_t> ends;
  std::vector<uint32_t> crowded;
};
inline bucket_scratch& bucket_tables() {
  thread_local bucket_scratch tables;
  return tables;
}

// Up to this many words, one bucketing pass and an insertion sort.
inline constexpr std::size_t kBucketedUpTo = std::size_t{1} << 16;

// One counting pass by the highest bits of `differ` (the bits in which the words differ,
// not 0) into two to four buckets per word, then one insertion pass over the whole: it only
// has the few words that share a bucket to order. A bucket that fills up (a repeat, or the
// record's own place, meets many seeds) is sorted on its own first. The insertion pass
// moves a word only when it is below the one before, which a bucket of one word never is:
// with more buckets than words that test rarely fails, and the processor foresees it.
inline void bucket_sort_words(std::vector<uint64_t>& words, std::vector<uint64_t>& scratch,
                              uint64_t differ) {
  constexpr uint32_t kCrowded = 16;
  const std::size_t n = words.size();
  const int top = 63 - __builtin_clzll(differ);
  const int low = __builtin_ctzll(differ);
  const int wanted = std::min(16, 65 - __builtin_clzll(static_cast<uint64_t>(n)));
  const int shift = std::max(low, top + 1 - wanted);
  const std::size_t buckets = std::size_t{1} << (top + 1 - shift);
  const uint64_t mask = buckets - 1;
  bucket_scratch& b = bucket_tables();
  // ends[k + 1] counts bucket k, then becomes its start, and after the scatter its end.
  b.ends.assign(buckets + 1, 0);
  b.crowded.clear();
  for (const uint64_t w : words) {
    const uint64_t k = (w >> shift) & mask;
    if (++b.ends[k + 1] == kCrowded) b.crowded.push_back(static_cast<uint32_t>(k));
  }
  for (std::size_t k = 1; k <= buckets; ++k) b.ends[k] += b.ends[k - 1];
  scratch.resize(n);
  uint64_t* to = scratch.data();
  for (const uint64_t w : words) to[b.ends[(w >> shift) & mask]++] = w;
  // Now ends[k] is the end of bucket k, which starts at the end of bucket k - 1.
  for (const uint32_t k : b.crowded) std::sort(to + (k == 0 ? 0 : b.ends[k - 1]), to + b.ends[k]);
  for (std::size_t i = 1; i < n; ++i) {
    const uint64_t w = to[i];
    if (w >= to[i - 1]) [[likely]]
      continue;
    std::size_t j = i;
    for (; j > 0 && to[j - 1] > w; --j) to[j] = to[j - 1];
    to[j] = w;
  }
  words.swap(scratch);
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
  if (n <= kBucketedUpTo) {
    bucket_sort_words(words, scratch, differ);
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
