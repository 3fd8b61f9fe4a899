/*
 * Checks that bytes outside printable ASCII are shown as hex escapes, first by calling the helpers
 * directly, then in a captured warning and a fatal command-line error.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

TEST(Printable, EscapesEveryByteOutsidePrintableAscii) {
  struct printable_case {
    std::string text;
    std::string shown;
  };
  for (const printable_case& c : {
           printable_case{"plain name_1.fa ~!", "plain name_1.fa ~!"},
           printable_case{std::string("a\0b", 3), "a\\x00b"},
           printable_case{"\x1b[2J", "\\x1B[2J"},
           printable_case{"tab\tline\n\r", "tab\\x09line\\x0A\\x0D"},
           printable_case{"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
           printable_case{"back\\slash", "back\\slash"},
           printable_case{"", ""},
       }) {
    EXPECT_EQ(printable(c.text), c.shown);
  }
  // The length 2 keeps the NUL byte, at which a string built from the literal alone would end.
  EXPECT_EQ(in_quotes(std::string("n\0", 2)), "\"n\\x00\"");
}

TEST(Printable, MessagesQuotingInputShowItEscaped) {
  testing::internal::CaptureStderr();
  warning(std::string("bad\0name\x1b", 9));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"bad\\x00name\\x1B\" \n");
  // The expected text is a regular expression: four backslashes here give two in the pattern,
  // which match the single one printed.
  EXPECT_EXIT(command_line_error({"\"", "-\xff", "\" is not a valid argument"}),
              ::testing::ExitedWithCode(1),
              "\\*\\* ERROR:\n  \"-\\\\xFF\" is not a valid argument\n");
}

}  // namespace
}  // namespace velk
