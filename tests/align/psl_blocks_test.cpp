#include "align/psl_blocks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "align/ma_builder.h"
#include "base/parameters.h"
#include "support/clean_state.h"

namespace velk {
namespace {

using test::built_ma;
using test::codes;
using test::ma_fields;
using test::printed_by;

// The four block columns, in the order the PSL line prints them (selectors 4, 3, 1, 2).
struct psl_columns {
  std::string count, sizes, q_starts, s_starts;
  bool operator==(const psl_columns&) const = default;
};

void PrintTo(const psl_columns& c, std::ostream* os) {
  *os << c.count << " / " << c.sizes << " / " << c.q_starts << " / " << c.s_starts;
}

psl_columns block_columns(const std::string& first_letters, const std::string& second_letters,
                          const ma_fields& fields) {
  const std::vector<uint8_t> first = codes(first_letters);
  const std::vector<uint8_t> second = codes(second_letters);
  const built_ma m(fields);
  auto column = [&](int selector) {
    return printed_by([&] {
      psl_block_writer writer(output_stream());
      EXPECT_EQ(writer.alignment_PSL_MA(first.data(), second.data(), m.ma(), selector), 0);
    });
  };
  return {column(kPslBlockCount), column(kPslBlockSizes), column(kPslQueryStarts),
          column(kPslTargetStarts)};
}

class PslBlocks : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_delta = 3;
  }
};

struct psl_case {
  const char* name;
  const char* first;
  const char* second;
  ma_fields ma;
  psl_columns expected;
};

TEST_F(PslBlocks, BlockColumnsOfWorkedAlignments) {
  const std::vector<psl_case> cases = {
      // The first sequence's C at 15 goes against a gap, then the two A's pair.
      {"example A",
       "GGGGGACGTACGTACCATTGCAGGCATGGGGG",
       "TTTTTACGTACGTACATTGCAGGCATTTTTT",
       {5, 5, 27, 26, {{15, 0, 10}, {26, -1, 10}}},
       {"2", "10,11,", "5,16,", "5,15,"}},
      // The A's pair and the C goes against a gap: the second block is the second tuple.
      {"example B",
       "GGGGGACGTACGTACACTTGCAGGCATGGGGG",
       "TTTTTACGTACGTACATTGCAGGCATTTTTT",
       {5, 5, 27, 26, {{15, 0, 10}, {26, -1, 10}}},
       {"2", "11,10,", "5,17,", "5,16,"}},
      {"no gap column",
       "AAACGTACGTAAA",
       "CCCCGTACGTCC",
       {3, 2, 10, 9, {{9, -1, 7}}},
       {"1", "7,", "3,", "2,"}},
      // Two touching tuples on one diagonal, then an equal-length right region: one block.
      {"touching tuples and right region",
       "ACGTACGTACGT",
       "ACGTACGTACGT",
       {0, 0, 12, 12, {{4, 0, 4}, {8, 0, 4}}},
       {"1", "12,", "0,", "0,"}},
      // Middle region ACG-TACGTAC over ACGTTACGTAC between two tuples.
      {"middle region insertion",
       "GGGGGACGTACGTACGGGGG",
       "GGGGGACGTTACGTACGGGGG",
       {0, 0, 20, 21, {{5, 0, 5}, {21, 1, 5}}},
       {"2", "8,12,", "0,8,", "0,9,"}},
      // Left region ACGT-ACGTAC over ACGTTACGTAC: the gap lies towards the anchor.
      {"left region insertion",
       "ACGTACGTACGGGGG",
       "ACGTTACGTACGGGGG",
       {0, 0, 15, 16, {{16, 1, 5}}},
       {"2", "4,11,", "0,4,", "0,5,"}},
      // The right region ends with the first sequence's C against a gap: no block after it.
      {"right region ending with a gap column",
       "ACGTACGTAC",
       "ACGTACGTA",
       {0, 0, 10, 9, {{8, 0, 8}}},
       {"1", "9,", "0,", "0,"}},
      // Three second-sequence bases against gaps between two tuples.
      {"second-sequence gap run",
       "ACGTACGT",
       "ACGTTTTACGT",
       {0, 0, 8, 11, {{4, 0, 4}, {11, 3, 4}}},
       {"2", "4,4,", "0,4,", "0,7,"}},
  };
  for (const psl_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block_columns(c.first, c.second, c.ma), c.expected);
  }
}

TEST_F(PslBlocks, AdjacentGapsInBothSequencesSeparateOnlyTwoBlocks) {
  // A mismatch so costly that A/C is better written as two gap columns, one per sequence.
  mutable_params().gv_mismatch_cost = -100;
  build_score_table_from_costs();
  EXPECT_EQ(block_columns("ACGTAACGT", "ACGTCACGT", {0, 0, 9, 9, {{4, 0, 4}, {9, 0, 4}}}),
            (psl_columns{"2", "4,4,", "0,5,", "0,5,"}));
}

}  // namespace
}  // namespace velk
