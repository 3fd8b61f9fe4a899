/*
 * Checks the reverse complement of a sequence set and the fitting of the score table to base
 * composition. For the table, base counts of two files become frequencies, then pair
 * probabilities, and adjust_score_table_to_composition rewrites the shared table from them,
 * returning 1 if it rescaled and 0 if it left the table alone. The steps pass their results
 * through shared state, so their order matters.
 */
#include "sequence/composition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "sequence/nucleotide.h"
#include "stats/karlin.h"
#include "support/clean_state.h"

namespace velk {
namespace {

std::string codes_to_letters(const uint8_t* codes, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += code_letter[codes[i]];
  return s;
}

// A first set whose chunks hold `chunks`, one after the other.
sequence_set make_set(const std::vector<std::string>& chunks) {
  sequence_set set;
  for (const std::string& chunk : chunks) {
    set.chunkstart.push_back(set.size);
    set.chunksize.push_back(static_cast<int64_t>(chunk.size()));
    // The mask keeps the table index within 0 to 255 even where char is signed.
    for (char c : chunk) set.data.push_back(static_cast<uint8_t>(letter_code[c & 0xff]));
    set.size += static_cast<int64_t>(chunk.size());
    ++set.nbchunks;
  }
  return set;
}

// Each chunk is reversed within its own range, so chunkstart and chunksize serve both strands.
// Case is kept and ambiguity codes are complemented too (R with Y, K with M). U becomes A, but A
// becomes T, so reversing twice would not restore a U.
TEST(ReverseComplement, EveryChunkInPlaceOfItsForwardBytes) {
  const std::vector<std::string> forward = {"ACGTRYKMSWNU", "G", "", "acgtNnu", "VHDBvhdb"};
  const std::vector<std::string> reverse = {"ANWSKMRYACGT", "C", "", "anNacgt", "vhdbVHDB"};
  sequence_set set = make_set(forward);
  const std::vector<uint8_t> data(set.data.begin(), set.data.end());
  EXPECT_EQ(CreateDataReverseComplement(set), 0);
  ASSERT_EQ(static_cast<int64_t>(set.data_rev.size()), set.size);
  for (size_t i = 0; i < forward.size(); ++i) {
    EXPECT_EQ(codes_to_letters(set.data_rev.data() + set.chunkstart[i], set.chunksize[i]),
              reverse[i])
        << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(set.data.begin(), set.data.end()), data);
}

// Row by row, A, C, G, T against A, C, G, T.
using block = int64_t[4][4];

// rb and cb select the case block: 0 for uppercase and 16 for lowercase codes, for row and column
// separately.
void expect_block(int rb, int cb, const block& expected) {
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ(params().score_table[rb + k][cb + m], expected[k][m]) << rb + k << "," << cb + m;
    }
    // U and u score like T on both sides.
    EXPECT_EQ(params().score_table[rb + k][cb + 7], expected[k][3]) << rb + k;
    EXPECT_EQ(params().score_table[rb + 7][cb + k], expected[3][k]) << cb + k;
  }
  EXPECT_EQ(params().score_table[rb + 7][cb + 7], expected[3][3]);
}

class CompositionTest : public velk_test::clean_state {
 protected:
  // The pair step takes no arguments and works from what the frequency step has just stored, so
  // the two cannot be swapped.
  static void set_composition(std::vector<int64_t> first, std::vector<int64_t> second) {
    computeNucleotideFrequencies(first.data(), second.data());
    computePairProbabilities();
  }
};

TEST_F(CompositionTest, BiasedCompositionRescalesAllFourCaseBlocks) {
  // Both files hold 35 % each of A and T and 15 % each of C and G. A match of the rarer bases
  // scores more: 6 for C or G against 4 for A or T.
  set_composition({35, 15, 15, 35}, {35, 15, 15, 35});
  int64_t before[32][32];
  std::memcpy(before, params().score_table, sizeof before);
  EXPECT_EQ(adjust_score_table_to_composition(), 1);
  const block expected = {{4, -4, -3, -5}, {-4, 6, -3, -3}, {-3, -3, 6, -4}, {-5, -3, -4, 4}};
  for (int rb : {0, 16})
    for (int cb : {0, 16}) expect_block(rb, cb, expected);
  // R, Y and the ambiguous codes keep their scores.
  auto acgtu = [](int code) { return (code & 15) <= 3 || (code & 15) == 7; };
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      if (!acgtu(r) || !acgtu(c)) {
        EXPECT_EQ(params().score_table[r][c], before[r][c]) << r << "," << c;
      }
    }
  }
}

TEST_F(CompositionTest, EqualCompositionKeepsTheTable) {
  // Only proportions matter: 4 bases against 1000, yet each base makes up a quarter of both.
  set_composition({1, 1, 1, 1}, {250, 250, 250, 250});
  int64_t before[32][32];
  std::memcpy(before, params().score_table, sizeof before);
  EXPECT_EQ(adjust_score_table_to_composition(), 0);
  EXPECT_EQ(std::memcmp(before, params().score_table, sizeof before), 0);
}

TEST_F(CompositionTest, EmptyFileCountsAsEqualComposition) {
  set_composition({0, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(adjust_score_table_to_composition(), 0);
}

TEST_F(CompositionTest, PairProbabilityOfNinetyNinePercentKeepsTheMismatch) {
  // First file all A, second 99 % C: p[A][C] = 0.99 and 0.01 + p = 1, so x = 0.
  set_composition({1, 0, 0, 0}, {0, 99, 1, 0});
  // The comparison is exact on purpose: the case only reaches x = 0 if the doubles really add up
  // to 1.0.
  ASSERT_EQ(0.01 + statistics().pair_probabilities[0][1], 1.0);
  // Still 1 although the A against C score stays at -4, because other cells such as A against G
  // change.
  EXPECT_EQ(adjust_score_table_to_composition(), 1);
  for (int rb : {0, 16}) {
    for (int cb : {0, 16}) {
      EXPECT_EQ(params().score_table[rb + 0][cb + 1], -4);
      // A against G (p = 0.01): the transition costs less.
      EXPECT_EQ(params().score_table[rb + 0][cb + 2], -2);
    }
  }
}

}  // namespace
}  // namespace velk
