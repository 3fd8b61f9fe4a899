#include "base/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velk {
namespace {

// Words as a scan driven by the hits packs them (start << 26 | pattern << 21 | query
// position), and words that differ in a few scattered bits, across the sizes on both sides
// of the switch to the counting passes: the order is std::sort's.
TEST(RadixSortWords, GivesTheIncreasingOrderOfTheWords) {
  struct shape {
    std::size_t count;
    uint64_t mask;   // the bits that may differ
    uint64_t fixed;  // set in every word
  };
  const shape shapes[] = {
      {0, 0, 0},
      {1, ~uint64_t{0}, 0},
      {511, ~uint64_t{0}, 0},
      {512, ~uint64_t{0}, 0},
      {3500, (uint64_t{0x7fffff} << 26) | (uint64_t{1} << 21) | 0xff, 0},
      {6144, (uint64_t{0x7fffff} << 26) | (uint64_t{1} << 21) | 0xff, 0},  // the last 11-bit
      {6145, (uint64_t{0x7fffff} << 26) | (uint64_t{1} << 21) | 0xff, 0},
      {7000, (uint64_t{0x7fffff} << 26) | (uint64_t{1} << 21) | 0xff, 0},
      {7001, (uint64_t{1} << 63) | (uint64_t{1} << 40) | 1, uint64_t{1} << 30},
      {20000, 0, 12345},  // all equal
      {20000, 0xf, 0},    // many equal words
      {100000, ~uint64_t{0}, 0},
      {65536, (uint64_t{0x7fffff} << 26) | 0xff, 0},  // the last size of the top passes
      {65537, (uint64_t{0x7fffff} << 26) | 0xff, 0},
  };
  std::mt19937_64 random(7);
  for (const shape& s : shapes) {
    std::vector<uint64_t> words(s.count);
    for (uint64_t& w : words) w = (random() & s.mask) | s.fixed;
    std::vector<uint64_t> expected = words;
    std::sort(expected.begin(), expected.end());
    std::vector<uint64_t> scratch(3, 9);
    radix_sort_words(words, scratch);
    EXPECT_EQ(words, expected) << s.count << " words, mask " << s.mask;
  }
}

// Words that share their highest differing bits (a repeat met by many seeds), beside words
// spread thinly: what the counting passes leave out of order is still put in order.
TEST(RadixSortWords, SortsWordsThatShareTheirTopBits) {
  std::mt19937_64 random(11);
  for (std::size_t count : {600, 5000, 40000}) {
    std::vector<uint64_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t spread = (random() & 0x7fffff) << 26;
      const uint64_t crowded = (uint64_t{0x123456} << 26) | ((random() & 0x3ff) << 10);
      words[i] = (i % 3 == 0 ? spread : crowded) | (random() & 0xff);
    }
    words.push_back(uint64_t{1} << 60);  // one far above the rest
    std::vector<uint64_t> expected = words;
    std::sort(expected.begin(), expected.end());
    std::vector<uint64_t> scratch;
    radix_sort_words(words, scratch);
    EXPECT_EQ(words, expected) << count << " words";
  }
}

}  // namespace
}  // namespace velk
