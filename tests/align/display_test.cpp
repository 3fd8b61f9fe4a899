#include "align/display.h"

#include <gtest/gtest.h>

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

struct display_case {
  const char* name;
  std::string first;
  std::string second;
  ma_fields ma;
  bool reverse;
  int64_t query_chunk_size;
  std::string expected;
};

std::string displayed(const display_case& c) {
  const std::vector<uint8_t> first = codes(c.first);
  const std::vector<uint8_t> second = codes(c.second);
  const built_ma m(c.ma, c.reverse);
  return printed_by([&] {
    alignment_display display(output_stream());
    EXPECT_EQ(display.display_alignment_MA(first.data(), second.data(), m.ma(), c.query_chunk_size),
              0);
  });
}

class Display : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_delta = 3;
  }

  static void expect_displays(const std::vector<display_case>& cases) {
    for (const display_case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(displayed(c), c.expected);
    }
  }
};

TEST_F(Display, PrintsTheFiveLinesOfShortAlignments) {
  const std::string example_first = "TTTACGTACGTTAGCATGCAACGTTGCAGGG";
  const std::string example_second = "CCACGTACGTAAGCATGCAACGTTTGCAGCC";
  const ma_fields example = {3, 2, 29, 29, {{10, -1, 8}, {24, -1, 12}, {29, 0, 4}}};
  const std::string example_rest =
      "ACGTACGTTAGCATGCAACGTT-GCAG\n"
      "||||||||.||||||||||||| ||||\n"
      "ACGTACGTAAGCATGCAACGTTTGCAG\n"
      "       |10       |20       \n"
      "\n";
  expect_displays({
      // The middle regions give T/A, A/A and one second-sequence T against a gap.
      {"worked example, forward", example_first, example_second, example, false, 0,
       "      |10       |20        \n" + example_rest},
      // Column 0 is base 37 of the forward chunk; the numbers decrease along the line.
      {"worked example, reverse", example_first, example_second, example, true, 40,
       "       |30       |20       \n" + example_rest},
      // The hidden first number of the gap columns is 10, and it is not marked.
      {"gap in the first sequence",
       "ACGTACGTACGTAC",
       "ACGTACGTAGGCGTAC",
       {0, 0, 14, 16, {{9, 0, 9}, {16, 2, 5}}},
       false,
       0,
       "           |10  \n"
       "ACGTACGTA--CGTAC\n"
       "|||||||||  |||||\n"
       "ACGTACGTAGGCGTAC\n"
       "         |10    \n"
       "\n"},
      {"gap in the second sequence",
       "ACGTACGTAGGCGTAC",
       "ACGTACGTACGTAC",
       {0, 0, 16, 14, {{9, 0, 9}, {14, -2, 5}}},
       false,
       0,
       "         |10    \n"
       "ACGTACGTAGGCGTAC\n"
       "|||||||||  |||||\n"
       "ACGTACGTA--CGTAC\n"
       "           |10  \n"
       "\n"},
      // Left region ACGT-ACGTAC over ACGTTACGTAC, numbered from the alignment start.
      {"left region",
       "ACGTACGTACGGGGG",
       "ACGTTACGTACGGGGG",
       {0, 0, 15, 16, {{16, 1, 5}}},
       false,
       0,
       "          |10   \n"
       "ACGT-ACGTACGGGGG\n"
       "|||| |||||||||||\n"
       "ACGTTACGTACGGGGG\n"
       "         |10    \n"
       "\n"},
      // The marks of base 10 would run past the last column: cut whole, with the blank
      // before them.
      {"right region and cut marks",
       "ACGTACGTAC",
       "ACGTACGTTC",
       {0, 0, 10, 10, {{6, 0, 6}}},
       false,
       0,
       "        \n"
       "ACGTACGTAC\n"
       "||||||||.|\n"
       "ACGTACGTTC\n"
       "        \n"
       "\n"},
      // Letters keep their case; neither case nor U/T makes a mismatch; A/G and C/T are
      // transitions, A/T a transversion.
      {"letters and markers",
       "acgTUACA",
       "ACGtTGTT",
       {0, 0, 8, 8, {{8, 0, 8}}},
       false,
       0,
       "        \n"
       "acgTUACA\n"
       "|||||::.\n"
       "ACGtTGTT\n"
       "        \n"
       "\n"},
  });
}

// n letters of the repeat ACGT.
std::string acgt(int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += "ACGT"[i % 4];
  return s;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// A number line of 80 columns, column 0 numbered `first_number` (2 or less): marks 10 to 70;
// the mark 80 would end after column 79 and is left out.
std::string number_line_80(int first_number) {
  std::string line = blanks(10 - first_number);
  for (int n = 10; n <= 60; n += 10) line += "|" + std::to_string(n) + blanks(7);
  return line + "|70" + blanks(7 + first_number);
}

std::string group(const std::string& top, const std::string& first, const std::string& markers,
                  const std::string& second, const std::string& bottom) {
  return top + "\n" + first + "\n" + markers + "\n" + second + "\n" + bottom + "\n\n";
}

TEST_F(Display, SplitsIntoGroupsOfEightyColumns) {
  const std::string full =
      group(number_line_80(1), acgt(80), std::string(80, '|'), acgt(80), number_line_80(1));
  expect_displays({
      // The group is printed when its last column is stored; the closing flush has nothing.
      {"80 columns", acgt(80), acgt(80), {0, 0, 80, 80, {{80, 0, 80}}}, false, 0, full},
      {"81 columns",
       acgt(81),
       acgt(81),
       {0, 0, 81, 81, {{81, 0, 81}}},
       false,
       0,
       full + group(" ", "A", "|", "A", " ")},
  });
}

TEST_F(Display, MarksNeverRunPastTheEndOfAGroup) {
  // 100 columns, first numbers 2..101, second numbers 1..100. The first-sequence mark 80
  // would end after column 79: it is left out and not repeated in the second group, which
  // starts at 82. There the marks 100 run past the last column and are cut.
  const std::string first = "T" + acgt(100);
  const std::string expected =
      group(number_line_80(2), acgt(80), std::string(80, '|'), acgt(80), number_line_80(1)) +
      group(blanks(8) + "|90" + blanks(6), acgt(100).substr(80), std::string(20, '|'),
            acgt(100).substr(80), blanks(9) + "|90" + blanks(6));
  expect_displays({
      {"100 columns", first, acgt(100), {1, 0, 101, 100, {{100, -1, 100}}}, false, 0, expected},
  });
}

}  // namespace
}  // namespace velk
