/*
 * Checks the FASTA reader from raw bytes to a filled sequence_set: record names and ids, letters,
 * offsets, base and triplet counts, warnings and errors. CreateData reads a path or descriptor,
 * prints warnings to stderr and ends the process with status 1 on an error. parse_fasta works on
 * bytes in memory, hands warnings to a callback and returns the error text, or nothing on success.
 * Records lie back to back in one data array, and those without letters are dropped.
 */
#include "sequence/fasta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sequence/nucleotide.h"
#include "support/test_support.h"

namespace velk {
namespace {

using velk_test::write_temp_file;

std::string letters(const sequence_set& s, int64_t chunk) {
  std::string out;
  for (int64_t i = 0; i < s.chunksize[chunk]; ++i) {
    out.push_back(code_letter[s.data[s.chunkstart[chunk] + i]]);
  }
  return out;
}

struct chunk_expectation {
  std::string name;
  std::string letters;
  std::optional<std::string> id = {};  // the id when it differs from the name
};

// An expected name of "" stands for the path of the temporary file, which is not known until the
// test runs.
struct fasta_case {
  const char* title;
  std::string content;
  std::vector<chunk_expectation> chunks;  // "" as name: the file's own name
};

// GoogleTest finds this overload by argument-dependent lookup and prints the title in place of the
// whole structure.
void PrintTo(const fasta_case& c, std::ostream* os) { *os << c.title; }

class FastaChunks : public ::testing::TestWithParam<fasta_case> {};

TEST_P(FastaChunks, GivesExactlyTheseChunks) {
  const fasta_case& c = GetParam();
  const std::string path = write_temp_file(c.content);
  sequence_set s;
  // Some cases hold invalid letters, whose warnings would clutter the test output. They are
  // discarded here and checked in the tests further down.
  testing::internal::CaptureStderr();
  CreateData(path, s);
  testing::internal::GetCapturedStderr();
  // Must stop the test on a mismatch, since the loop indexes the set by the expected number of
  // chunks.
  ASSERT_EQ(s.nbchunks, static_cast<int64_t>(c.chunks.size()));
  int64_t total = 0;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    const std::string name = c.chunks[i].name.empty() ? path : c.chunks[i].name;
    EXPECT_EQ(s.chunkname[i], name) << i;
    EXPECT_EQ(s.chunkid(static_cast<int64_t>(i)), c.chunks[i].id.value_or(name)) << i;
    EXPECT_EQ(letters(s, i), c.chunks[i].letters) << i;
    // Each chunk starts where the previous one ended, with no separator: ACGTAC and GG start at 0
    // and 6.
    EXPECT_EQ(s.chunkstart[i], total) << i;
    total += s.chunksize[i];
  }
  EXPECT_EQ(total, s.size);
  EXPECT_EQ(static_cast<int64_t>(s.data.size()), s.size);
}

const std::string kLongName(1500, 'n');

// The id ends at the first blank of the header, while the name keeps the full line with blanks as
// underscores. A blank right after '>' therefore gives an empty id. Names are cut to 1024
// characters; when the first blank lies beyond the cut, the id is the whole cut name. Titles
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reader, FastaChunks,
    ::testing::Values(
        fasta_case{
            "two_records", ">a x\nACGT\nAC\n>b\nGG\n", {{"a_x", "ACGTAC", "a"}, {"b", "GG"}}},
        fasta_case{"crlf", ">a\r\nAC\r\nGT\r\n", {{"a", "ACGT"}}},
        fasta_case{"lowercase_and_iupac", ">a\nacgtRYNUKWSMVHDB\n", {{"a", "acgtRYNUKWSMVHDB"}}},
        fasta_case{"x_is_ignored", ">a\nACXXGT\n", {{"a", "ACGT"}}},
        fasta_case{"header_after_header", ">a\n>b\nAC\n", {{"b", "AC"}}},
        fasta_case{"header_as_last_line", ">a\nAC\n>b\n", {{"a", "AC"}}},
        fasta_case{"other_header_chars", "#a\nAC\n:b\nGT\n", {{"a", "AC"}, {"b", "GT"}}},
        fasta_case{"spaces_become_underscores", "> a  b\tc\nA\n", {{"_a__b_c", "A", ""}}},
        fasta_case{
            "id_is_the_first_word",
            ">MT_orang co:Z:comment\nAC\n>x\tdescription here\nGT\n",
            {{"MT_orang_co:Z:comment", "AC", "MT_orang"}, {"x_description_here", "GT", "x"}}},
        fasta_case{"no_header", "ACGT\nAC\n", {{"", "ACGTAC"}}},
        fasta_case{"letters_before_header", "AC\n>a\nGT\n", {{"", "AC"}, {"a", "GT"}}},
        fasta_case{"letters_before_empty_header", "AC\n>a\n", {{"", "AC"}}},
        fasta_case{"long_name_cut", ">" + kLongName + "\nA\n", {{kLongName.substr(0, 1024), "A"}}},
        fasta_case{"long_name_cut_before_its_blank",
                   ">" + kLongName + " tail\nA\n",
                   {{kLongName.substr(0, 1024), "A"}}}),
    [](const auto& info) { return std::string(info.param.title); });

// The triplet window holds the last three counted bases, not three adjacent letters. In ANCGu the
// N is passed over, so A, C, G form a triplet and then C, G, U. Lowercase counts like uppercase.
TEST(FastaCounts, BasesAndTripletsSkipAmbiguousLettersWithoutBreakingTheWindow) {
  sequence_set s;
  CreateData(write_temp_file(">a\nANCGu\n>b\nacg\n"), s);
  // A, C, G, T/U; N is stored but not counted.
  EXPECT_EQ(s.base_count[0], 2);
  EXPECT_EQ(s.base_count[1], 2);
  EXPECT_EQ(s.base_count[2], 2);
  EXPECT_EQ(s.base_count[3], 1);
  int64_t total = 0;
  for (int64_t c : s.triplet_count) total += c;
  // ACG and CGU in the first record, ACG in the second: the header empties the window.
  EXPECT_EQ(total, 3);
  EXPECT_EQ(s.triplet_count[triplet_code(0, 1, 2)], 2);
  EXPECT_EQ(s.triplet_count[triplet_code(1, 2, 3)], 1);
}

// The reader does not clear the counters, so counts of one file alone need a fresh set.
TEST(FastaCounts, CountersAddToWhatTheCallerPasses) {
  sequence_set s;
  s.base_count[0] = 10;
  CreateData(write_temp_file(">a\nAA\n"), s);
  EXPECT_EQ(s.base_count[0], 12);
}

// The second X is silent because that byte value was already reported, but it still takes up
// column 1, which puts Z in column 2. Only A and C are stored.
TEST(FastaWarnings, EachInvalidByteIsReportedOnceWithItsPosition) {
  const std::string path = write_temp_file(">a\r\nACX\r\nXZ\n");
  sequence_set s;
  testing::internal::CaptureStderr();
  CreateData(path, s);
  const std::string err = testing::internal::GetCapturedStderr();
  // CR LF counts two line ends, so the second sequence line is line 5.
  EXPECT_EQ(err, "* Warning : file \"" + path +
                     "\" : invalid character 'X' (\"0x58\") on line 3, column 3 (ignored and not "
                     "reported anymore on this file)\n"
                     "* Warning : file \"" +
                     path +
                     "\" : invalid character 'Z' (\"0x5A\") on line 5, column 2 (ignored and not "
                     "reported anymore on this file)\n");
  EXPECT_EQ(s.size, 2);
}

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test program. The
// expected text is a regular expression, hence the escaped star. A file whose records hold only
// invalid letters counts as empty.
TEST(FastaErrors, EndTheProcessWithTheirMessageAndStatusOne) {
  const std::string empty = write_temp_file(">a\n>b\nXX\n");
  EXPECT_EXIT(
      {
        sequence_set s;
        CreateData(empty, s);
      },
      ::testing::ExitedWithCode(1), "\\* Error : empty file \"" + empty + "\"\n");
  const std::string mid = write_temp_file(">a\nAC>GT\n");
  EXPECT_EXIT(
      {
        sequence_set s;
        CreateData(mid, s);
      },
      ::testing::ExitedWithCode(1),
      "\\* Error : file \"" + mid + "\" : invalid header char '>' on line 2, column 3\n");
  EXPECT_EXIT(
      {
        sequence_set s;
        CreateData("/nonexistent/velk.fa", s);
      },
      ::testing::ExitedWithCode(1),
      "\\* Error : unable to open \"/nonexistent/velk.fa\": No such file or directory \n");
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

std::vector<std::string> g_warnings;
// Receives the text without the "* Warning : " prefix that CreateData prints.
void collect_warning(const std::string& text) { g_warnings.push_back(text); }

// Clears the collected warnings first, so checks see those of the latest call only. The length is
// passed along with the pointer, which lets NUL bytes inside the text reach the parser.
std::optional<std::string> parse(const std::string& bytes, const std::string& name,
                                 sequence_set& s) {
  g_warnings.clear();
  return parse_fasta(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, s,
                     collect_warning);
}

// A header character is accepted only in column 1. In the last case two blanks precede the '#', so
// it is an error in column 3 and not the start of a record.
TEST(ParseFasta, ReturnsTheErrorInsteadOfEndingTheProcess) {
  struct error_case {
    std::string bytes;
    std::string error;
  };
  for (const error_case& c :
       {error_case{"", "empty file \"f.fa\"\n"},
        error_case{">a\n>b\nXX\n", "empty file \"f.fa\"\n"},
        error_case{">a\nAC>GT\n", "file \"f.fa\" : invalid header char '>' on line 2, column 3\n"},
        error_case{"A\n  #x\n", "file \"f.fa\" : invalid header char '#' on line 2, column 3\n"}}) {
    sequence_set s;
    const auto error = parse(c.bytes, "f.fa", s);
    ASSERT_TRUE(error) << c.bytes;
    EXPECT_EQ(*error, c.error);
  }
  sequence_set s;
  EXPECT_FALSE(parse(">a\nAC\n", "f.fa", s));
  EXPECT_EQ(s.nbchunks, 1);
}

TEST(ParseFasta, ShowsBytesOutsidePrintableAsciiEscapedInEveryMessage) {
  sequence_set s;
  const std::string name = "bad\x1b[31m\xff.fa";
  // The explicit length carries the text past its embedded NUL. It also takes in the literal's
  // closing NUL, which adds no warning since that byte value has been reported by then.
  EXPECT_FALSE(parse(std::string(">a\nAC\0G\x1bT\xff\n", 12), name, s));
  const std::string shown = "\"bad\\x1B[31m\\xFF.fa\"";
  const std::string tail = " (ignored and not reported anymore on this file)\n";
  EXPECT_EQ(
      g_warnings,
      (std::vector<std::string>{
          "file " + shown + " : invalid character '\\x00' (\"0x00\") on line 2, column 3" + tail,
          "file " + shown + " : invalid character '\\x1B' (\"0x1B\") on line 2, column 5" + tail,
          "file " + shown + " : invalid character '\\xFF' (\"0xFF\") on line 2, column 7" + tail}));
  EXPECT_EQ(letters(s, 0), "ACGT");
  EXPECT_EQ(*parse("", name, s), "empty file " + shown + "\n");
}

// The NUL is written into the name as the four characters \x00, so the name does not end early
// when printed. Header bytes are not checked as sequence letters, hence no warning.
TEST(ParseFasta, ANulInAHeaderIsKeptVisibleInTheName) {
  sequence_set s;
  EXPECT_FALSE(parse(std::string(">a\0b c\nAC\n", 10), "f.fa", s));
  EXPECT_EQ(s.chunkname[0], "a\\x00b_c");
  EXPECT_TRUE(g_warnings.empty());
}

TEST(ParseFasta, EachDroppedEmptyRecordIsNamedInAWarning) {
  // Before another header, after letters that come before any header, and as the last line;
  // invalid bytes alone do not make a record.
  sequence_set s;
  EXPECT_FALSE(parse("AC\n>a x\n>b\nGT\n>c\nXX\n>d\nA\n>e", "f.fa", s));
  const std::string tail = " has no sequence : dropped, not counted as a record \n";
  EXPECT_EQ(g_warnings,
            (std::vector<std::string>{
                "file \"f.fa\" : invalid character 'X' (\"0x58\") on line 6, column 1 (ignored "
                "and not reported anymore on this file)\n",
                "file \"f.fa\" : record \"a_x\"" + tail, "file \"f.fa\" : record \"c\"" + tail,
                "file \"f.fa\" : record \"e\"" + tail}));
  EXPECT_EQ(s.chunkname, (std::vector<std::string>{"f.fa", "b", "d"}));
  // Records with letters only: no warning.
  EXPECT_FALSE(parse(">a\nAC\n>b\nG\n", "f.fa", s));
  EXPECT_TRUE(g_warnings.empty());
}

TEST(ParseFasta, GivingBackTheStoredTextChangesNothing) {
  // More than the step in which the text is given back, with records across the steps.
  std::string text;
  // Each record is about 60,000 bytes, 3000 lines of 20, so passing 40 MiB takes roughly 700
  // records.
  for (int r = 0; text.size() < (std::size_t{40} << 20); ++r) {
    text += ">r" + std::to_string(r) + " header\n";
    for (int line = 0; line < 3000; ++line) text += "ACGTNacgtuRYACGGTCA\n";
  }
  memory_source source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  input_bytes bytes;
  ASSERT_FALSE(read_whole_input(source, "big.fa", bytes));
  sequence_set plain, released;
  ASSERT_FALSE(parse(text, "big.fa", plain));
  // The last argument lets the parser give back parts of the input while it reads, so the contents
  // of bytes must not be used afterwards. The plain result comes from a separate call on text,
  // without that argument.
  ASSERT_FALSE(parse_fasta(bytes.data(), bytes.size(), "big.fa", released, nullptr, &bytes));
  EXPECT_EQ(released.size, plain.size);
  // Compared as a bool so that a failure does not print millions of bytes.
  EXPECT_TRUE(released.data == plain.data);
  EXPECT_EQ(released.chunkname, plain.chunkname);
  EXPECT_EQ(released.chunkstart, plain.chunkstart);
  EXPECT_EQ(released.chunksize, plain.chunksize);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(released.triplet_count[i], plain.triplet_count[i]);
}

// The given name only labels the input; it need not be a path. The caller opens the descriptor and
// closes it.
TEST(CreateData, ReadsADescriptorToItsEnd) {
  const std::string path = write_temp_file(">a\nACGT\n>b\nGG\n");
  const int fd = open(path.c_str(), O_RDONLY);
  sequence_set s;
  CreateData(fd, "shown name", s);
  close(fd);
  EXPECT_EQ(s.filename, "shown name");
  EXPECT_EQ(s.nbchunks, 2);
  EXPECT_EQ(s.size, 6);
}

// Opens `path` with the descriptor limit at the lowest free descriptor, so none is left.
void read_with_no_descriptor_left(const std::string& path) {
  // dup returns the lowest free number, so every lower one is in use. The limit is one more than
  // the highest number allowed: with free_fd as limit, that number is refused and nothing below it
  // is free.
  const int free_fd = dup(0);
  close(free_fd);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(free_fd);
  // Lowers the hard limit too, which an ordinary process cannot raise again, so this function
  // belongs in a child process such as that of EXPECT_EXIT.
  setrlimit(RLIMIT_NOFILE, &limit);
  sequence_set s;
  CreateData(path, s);
}

TEST(CreateData, AFailedOpenNamesTheFileAndTheCause) {
  const std::string path = write_temp_file(">a\nACGT\n");
  // No descriptor left to open: the limit is the lowest free descriptor.
  EXPECT_EXIT(read_with_no_descriptor_left(path), ::testing::ExitedWithCode(1),
              "\\* Error : unable to open \"" + path + "\": Too many open files \n");
  // On Linux a directory can be opened for reading and fails only when read, yet the message must
  // still name the path and the cause.
  EXPECT_EXIT(
      {
        sequence_set s;
        CreateData("/tmp", s);
      },
      ::testing::ExitedWithCode(1), "\\* Error : unable to open \"/tmp\": Is a directory \n");
}

}  // namespace
}  // namespace velk
