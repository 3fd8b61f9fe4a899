#include "hits/diagonal_links.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace velk {
namespace {

TEST(DiagonalLinks, SetReplaceAndErase) {
  std::vector<tuple> t(3);
  diagonal_links links;
  EXPECT_EQ(links.get(7), nullptr);
  links.set(7, &t[0]);
  links.set(7 + 1024, &t[1]);  // likely the same home cell in a small table
  EXPECT_EQ(links.get(7), &t[0]);
  EXPECT_EQ(links.get(7 + 1024), &t[1]);
  links.set(7, &t[2]);
  EXPECT_EQ(links.get(7), &t[2]);
  EXPECT_EQ(links.size(), 2u);
  links.erase(7);
  links.erase(99);  // no link: nothing happens
  EXPECT_EQ(links.get(7), nullptr);
  EXPECT_EQ(links.get(7 + 1024), &t[1]);
  links.clear();
  EXPECT_EQ(links.get(7 + 1024), nullptr);
  EXPECT_EQ(links.size(), 0u);
}

// Random operations on few slots (many collisions and erasures inside probe runs) and on
// many slots (growth), against a map.
TEST(DiagonalLinks, AgreesWithAMap) {
  std::vector<tuple> t(16);
  for (const uint64_t range : {uint64_t{3000}, uint64_t{1} << 40}) {
    diagonal_links links;
    std::map<uint64_t, tuple*> expected;
    std::mt19937_64 random(42);
    for (int step = 0; step < 200000; ++step) {
      const uint64_t slot = random() % (step < 100000 ? range : 2000);
      if (random() % 3 == 0) {
        links.erase(slot);
        expected.erase(slot);
      } else {
        tuple* v = &t[random() % t.size()];
        links.set(slot, v);
        expected[slot] = v;
      }
      const uint64_t probe = random() % range;
      const auto it = expected.find(probe);
      ASSERT_EQ(links.get(probe), it == expected.end() ? nullptr : it->second) << step;
    }
    ASSERT_EQ(links.size(), expected.size());
    for (const auto& [slot, v] : expected) ASSERT_EQ(links.get(slot), v);
  }
}

}  // namespace
}  // namespace velk
