// End-to-end tests of the inputs: every way a file can arrive (pipe, "-", /dev/stdin,
// process substitution, FIFO, gzip) gives the regular file's output in every mode, and the
// bad inputs end with their message, their status and nothing on the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::read_file;
using velk_test::run_program;
using velk_test::run_result;
using velk_test::write_temp_file;

// VELK_TEST_DATA has to expand to a string literal, since the path is joined from adjacent
// literals at compile time.
const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";

// Runs a bash script with $V the velk binary, $Q and $S the planted pair, $T a fresh
// folder and $M the output mode.
run_result script(const std::string& text, int mode = 1) {
  // mkdtemp overwrites the six X in place, so the name must sit in a writable array. The patterns
  // in the bad-input table expect the prefix /tmp/velk_input_, so changing it here means changing
  // them too.
  char dir[] = "/tmp/velk_input_XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  // With set -e a failing plain command ends the script with its own status. The FIFO scripts need
  // this: they finish with wait, which returns 0 and would otherwise hide a failed velk run.
  const std::string prologue = "set -e; V=$1; Q=$2; S=$3; T=$4; M=$5; ";
  // The word "bash" after the script text fills $0, so the binary becomes $1 and the mode $5. The
  // order of these arguments must match the prologue.
  run_result r = run_program("/bin/bash", {"-c", prologue + text, "bash", VELK_BINARY, kQuery,
                                           kSubject, dir, std::to_string(mode)});
  // The folder goes once the result is held in r, so a caller can check the name of a file in it
  // but can no longer open that file.
  run_program("/bin/rm", {"-rf", dir});
  return r;
}

// The run report's lines about the inputs, with the file names left out.
std::string input_lines(const std::string& report) {
  // The class [^"]* stops at the next quote, so two quoted names on one line are replaced one by
  // one and the text between them is kept.
  static const std::regex name("\"[^\"]*\"");
  std::string out;
  std::size_t at = 0;
  while (at < report.size()) {
    // On a last line without a newline, end is npos and the length is far too large, but substr
    // cuts it to what is left. For "a\nb" the second round starts at 2, takes "b" and leaves
    // through the break below.
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    // Keeping just these lines leaves out everything else in the report, such as text that differs
    // from run to run.
    if (line.find("overall size") != std::string::npos) {
      out += std::regex_replace(line, name, "NAME") + "\n";
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// A command has to pass $M on to velk, because one entry is run for each of the modes and compared
// with that mode's reference.
struct arrival_case {
  const char* title;
  std::string command;  // prints the alignments of the planted pair in mode $M
};

// Each mode gets a reference run on the two regular files, then one script per way of arrival,
// which must give the same alignments and the same input lines in the report. With 8 modes and 11
// ways that makes 88 comparisons.
TEST(InputArrival, EveryWayGivesTheRegularFilesBytesInEveryMode) {
  const std::vector<arrival_case> cases = {
      {"pipe_as_dash", R"(cat "$Q" | "$V" -d $M - "$S")"},
      {"redirect_as_dash", R"("$V" -d $M - "$S" < "$Q")"},
      {"pipe_as_dash_second", R"(cat "$S" | "$V" -d $M "$Q" -)"},
      {"dev_stdin", R"(cat "$Q" | "$V" -d $M /dev/stdin "$S")"},
      {"process_substitution", R"("$V" -d $M <(cat "$Q") <(cat "$S"))"},
      {"fifo", R"(mkfifo "$T/q"; cat "$Q" > "$T/q" & "$V" -d $M "$T/q" "$S"; wait)"},
      {"fifo_written_slowly",
       R"(mkfifo "$T/q"; (head -c 100 "$Q"; sleep 0.2; tail -c +101 "$Q") > "$T/q" &
          "$V" -d $M "$T/q" "$S"; wait)"},
      {"gzip_file", R"(gzip -c "$Q" > "$T/q.fa.gz"; "$V" -d $M "$T/q.fa.gz" "$S")"},
      {"gzip_without_suffix", R"(gzip -c "$S" > "$T/s"; "$V" -d $M "$Q" "$T/s")"},
      {"gzip_pipe", R"(gzip -c "$Q" | "$V" -d $M - "$S")"},
      {"gzip_concatenated",
       R"(head -n 20 "$Q" | gzip -c > "$T/q.gz"; tail -n +21 "$Q" | gzip -c >> "$T/q.gz"
          "$V" -d $M "$T/q.gz" "$S")"},
  };
  for (int mode = 0; mode <= 7; ++mode) {
    const run_result file =
        run_program(VELK_BINARY, {"-d", std::to_string(mode), kQuery, kSubject});
    // The reference must have succeeded and hold something, or a script that prints nothing could
    // still compare equal to it.
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_FALSE(file.out.empty()) << mode;
    for (const arrival_case& c : cases) {
      const run_result r = script(c.command, mode);
      EXPECT_EQ(r.status, 0) << c.title << "\n" << r.err;
      // EXPECT_TRUE on the comparison keeps both full outputs out of the failure message; the
      // title and the mode tell which case differs.
      EXPECT_TRUE(r.out == file.out) << c.title << " -d " << mode;
      // The names differ by design, "-" or a temporary path against the planted file, so the
      // reports are compared through input_lines and not whole.
      EXPECT_EQ(input_lines(r.err), input_lines(file.err)) << c.title;
    }
  }
}

// The single dash must go through the same self-comparison as a single file name, so the
// alignments are equal while the report quotes the name as it was given.
TEST(InputArrival, OneFileFromStandardInputIsComparedWithItself) {
  const run_result file = run_program(VELK_BINARY, {"-d", "3", kQuery});
  const run_result r = script(R"(cat "$Q" | "$V" -d 3 -)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, file.out);
  EXPECT_NE(r.err.find("  DNA file : \"-\""), std::string::npos) << r.err;
}

// The pattern is searched for, not matched against the whole text, so its own ^ and $ decide how
// much of standard error is fixed.
struct bad_input_case {
  const char* title;
  std::string command;
  std::string err;  // a regular expression for the whole standard error
};

TEST(BadInputs, EndWithTheirMessageStatusOneAndNothingOnTheOutput) {
  // Patterns ending with this stop at the first words of the usage text, so changes further down
  // in that text don't touch the table.
  const std::string usage_tail = "\\*  usage:";
  // The control-byte cases give velk a real escape byte through bash's $'\e', while the C++ text
  // \\\\x1B is the regex \\x1B, which matches the four visible characters \x1B. The case
  // one_fifo_twice starts no writer, so velk has to refuse it before an open that waits for one.
  // In the pipelines velk comes last, and without pipefail the status is its own.
  const std::vector<bad_input_case> cases = {
      {"truncated_gzip", R"(gzip -c "$Q" | head -c 500 > "$T/q.gz"; "$V" "$T/q.gz" "$S")",
       "^\\* Error : file \"/tmp/velk_input_[^/]+/q.gz\" : truncated gzip stream\n$"},
      {"truncated_gzip_pipe", R"(gzip -c "$Q" | head -c 500 | "$V" "$S" -)",
       "^\\* Error : file \"-\" : truncated gzip stream\n$"},
      {"corrupt_gzip",
       R"(gzip -c "$Q" > "$T/q.gz"; printf 'XXXXXXXX' | dd of="$T/q.gz" bs=1 seek=200 conv=notrunc 2>/dev/null
          "$V" "$T/q.gz" "$S")",
       "^\\* Error : file \"/tmp/velk_input_[^/]+/q.gz\" : corrupt gzip stream \\([a-z ]+\\)\n$"},
      {"gzip_then_garbage", R"((gzip -c "$Q"; echo junk) > "$T/q.gz"; "$V" "$T/q.gz" "$S")",
       "^\\* Error : file \"/tmp/velk_input_[^/]+/q.gz\" : corrupt gzip stream \\([a-z ]+\\)\n$"},
      {"read_error", R"("$V" /proc/self/mem "$S")",
       "^\\* Error : unable to read \"/proc/self/mem\": Input/output error \n$"},
      {"directory_on_standard_input", R"("$V" - "$S" < /tmp)",
       "^\\* Error : unable to open \"-\": Is a directory \n$"},
      {"empty_pipe", R"(true | "$V" "$Q" -)", "^\\* Error : empty file \"-\"\n$"},
      {"standard_input_twice", R"("$V" - - < "$Q")",
       "^\\*\\* ERROR:\n  \"-\" \\(standard input\\) can be only one of the two files\n" +
           usage_tail},
      {"one_fifo_twice", R"(mkfifo "$T/q"; "$V" "$T/q" "$T/q")",
       "^\\*\\* ERROR:\n  \"/tmp/velk_input_[^/]+/q\" is the pipe or FIFO of the first file, which "
       "can be read only once: give it once to compare it with itself\n" +
           usage_tail},
      {"standard_input_under_two_names", R"(cat "$Q" | "$V" /dev/stdin -)",
       "^\\*\\* ERROR:\n  \"-\" is the pipe or FIFO of the first file, which can be read only "
       "once: give it once to compare it with itself\n" +
           usage_tail},
      {"standard_input_as_a_file_and_the_composition",
       R"("$V" --first-composition - - "$S" < "$Q")",
       "^\\*\\* ERROR:\n  \"-\" \\(standard input\\) can be only one of the files and the "
       "--first-composition file\n" +
           usage_tail},
      {"composition_from_the_pipe_of_a_file",
       R"(cat "$Q" | "$V" "$S" - --first-composition /dev/stdin)",
       "^\\*\\* ERROR:\n  \"/dev/stdin\" \\(--first-composition\\) is the pipe or FIFO of the "
       "file \"-\", which can be read only once\n" +
           usage_tail},
      {"missing_file", R"("$V" "$T/none.fa" "$S")",
       "^\\*\\* ERROR:\n  Can't open file \"/tmp/velk_input_[^/]+/none.fa\": No such file or "
       "directory\n" +
           usage_tail},
      {"symlink_loop", R"(ln -s "$T/l" "$T/l"; "$V" "$T/l")",
       "^\\*\\* ERROR:\n  Can't open file \"/tmp/velk_input_[^/]+/l\": Too many levels of "
       "symbolic links\n" +
           usage_tail},
      {"control_bytes_in_a_name", R"(touch "$T/a"$'\e'"[2J"; "$V" "$T/a"$'\e'"[2J" "$S")",
       "^\\* Error : empty file \"/tmp/velk_input_[^/]+/a\\\\x1B\\[2J\"\n$"},
      {"control_bytes_in_an_argument", R"("$V" $'-\e[2J\xff')",
       "^\\*\\* ERROR:\n  \"-\\\\x1B\\[2J\\\\xFF\" is not a valid argument\n" + usage_tail},
      {"only_short_records",
       R"(printf '>a\nACGT\n>b\nACGTACGTAC\n' > "$T/q.fa"; "$V" "$T/q.fa" "$S")",
       "\\* Warning : \"the -S 0 [^\n]*\n\\*\\* ERROR:\n  selected query chunk "
       "\"/tmp/velk_input_[^/]+/q.fa\" is too small to be "
       "indexed, please change the seed with the -p ##-# parameter\n" +
           usage_tail},
      {"selected_short_record",
       R"({ echo '>tiny'; echo ACGT; cat "$Q"; } > "$T/q.fa"; "$V" -S 1 "$T/q.fa" "$S")",
       "^\\*\\* ERROR:\n  selected query chunk \"/tmp/velk_input_[^/]+/q.fa\" is too small to be "
       "indexed, please change the seed with the -p ##-# parameter\n" +
           usage_tail},
  };
  for (const bad_input_case& c : cases) {
    // The mode stays at its default of 1, which has no effect here because none of these commands
    // uses $M.
    const run_result r = script(c.command);
    EXPECT_EQ(r.status, 1) << c.title << "\n" << r.err;
    // An error must leave standard output empty, so that a reader further down a pipe doesn't take
    // part of a result for a whole one.
    EXPECT_EQ(r.out, "") << c.title;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << c.title << "\n" << r.err;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of shadow memory, so these run in plain builds only.
TEST(BadInputs, AnEndlessInputEndsWithTheOutOfMemoryErrorNotWithAllMemory) {
  // Under an address-space cap of 500 MB: /dev/zero, a line of letters without end through a
  // pipe, and gzip members of zeros. Without a cap the bound is the memory the system has left.
  struct endless_case {
    const char* title;
    std::string command;
    std::string name;  // the file name in the message
  };
  // The unit of ulimit -v is 1024 bytes, so this is 512,000,000 bytes. The cap holds for the shell
  // and for whatever it starts afterwards.
  const std::string cap = "ulimit -v 500000; ";
  // The gzip case expands to 64 members of 16 MiB, 1 GiB in all and about twice the cap, from a
  // small file. That file is made before the cap is set. The loop's own standard error is dropped
  // because cat may complain once velk stops reading, and the check below allows no other text.
  const std::vector<endless_case> cases = {
      {"dev_zero", cap + R"("$V" /dev/zero "$S")", "/dev/zero"},
      {"endless_line_of_letters", cap + R"(tr '\0' A < /dev/zero | "$V" - "$S")", "-"},
      {"endless_gzip",
       R"(head -c 16M /dev/zero | gzip > "$T/z.gz"; )" + cap +
           R"(for i in $(seq 64); do cat "$T/z.gz"; done 2>/dev/null | "$V" "$S" -)",
       "-"},
  };
  for (const endless_case& c : cases) {
    const run_result r = script(c.command);
    EXPECT_EQ(r.status, 1) << c.title << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.title;
    // regex_match must cover all of standard error, so not even a warning about the zero bytes may
    // come before the message. The name goes into the pattern unescaped, which works for "-" and
    // "/dev/zero" but not for a name with special characters.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("\\* Error : unable to read \"" + c.name +
                                                   "\": out of memory after [0-9]+ bytes \n")))
        << c.title << "\n"
        << r.err;
  }
  // A bounded stretch of zeros is read whole: one warning for the byte, then the empty file.
  const run_result zeros = script(R"(head -c 50M /dev/zero | "$V" - "$S")");
  EXPECT_EQ(zeros.status, 1);
  EXPECT_TRUE(std::regex_match(zeros.err, std::regex("\\* Warning : file \"-\" : invalid "
                                                     "character [^\n]*\n"
                                                     "\\* Error : empty file \"-\"\n")))
      << zeros.err;
}
#endif

// The bytes form the start of a sequence line, and the planted query is joined on from its first
// newline, without its first header. The rest of that record thus continues record "a" and gives
// the run something to align.
TEST(BadInputs, InvalidBytesAreShownEscapedAndTheRunGoesOn) {
  const std::string path = write_temp_file(std::string(">a\nAC\0GT\x1b\xff", 10) +
                                           read_file(kQuery).substr(read_file(kQuery).find('\n')));
  const run_result r = run_program(VELK_BINARY, {"-d", "3", path, kSubject});
  EXPECT_EQ(r.status, 0);
  const std::string tail = " (ignored and not reported anymore on this file)\n";
  // Only the text before the -S 0 warning is compared, so the three warnings must come first, in
  // file order, with nothing between them.
  EXPECT_EQ(r.err.substr(0, r.err.find("* Warning : \"the -S 0")),
            "* Warning : file \"" + path +
                "\" : invalid character '\\x00' (\"0x00\") on line 2, column 3" + tail +
                "* Warning : file \"" + path +
                "\" : invalid character '\\x1B' (\"0x1B\") on line 2, column 6" + tail +
                "* Warning : file \"" + path +
                "\" : invalid character '\\xFF' (\"0xFF\") on line 2, column 7" + tail);
  EXPECT_FALSE(r.out.empty());
}

TEST(BadInputs, ControlBytesInAFileNameAreShownEscapedInTheReport) {
  const run_result r = script(R"(cp "$Q" "$T/q"$'\e'".fa"; "$V" -d 3 "$T/q"$'\e'".fa" "$S")");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.out.empty());
  EXPECT_TRUE(std::regex_search(r.err, std::regex("  first DNA file : \"/tmp/velk_input_[^/]+/"
                                                  "q\\\\x1B\\.fa\", 1 chunk")))
      << r.err;
  // The check above finds the escaped form once; this one makes sure that no raw escape byte gets
  // through anywhere else in the report.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST(ShortRecords, AreSkippedWithAWarningAndTheOthersSearchedAsBefore) {
  // N letters count in the length (the E-values) but not in the composition, so the same
  // letters at the end of the long record give the same statistics without a short record.
  const std::string query = read_file(kQuery);
  // The short records hold 5 and 2 letters, the same 7 that are appended as NNNNNnn in the other
  // file, so both files have the same total length. The query must end with a newline for ">tail"
  // to start a record.
  const std::string with_short = write_temp_file(">tiny one\nNNNNN\n" + query + ">tail\nnn\n");
  const std::string without = write_temp_file(query + "NNNNNnn\n");
  // Both output forms are compared whole, so a shift in the statistics or the positions caused by
  // the skipped records would show.
  for (const char* mode : {"2", "3"}) {
    const run_result a = run_program(VELK_BINARY, {"-d", mode, with_short, kSubject});
    const run_result b = run_program(VELK_BINARY, {"-d", mode, without, kSubject});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out) << mode;
    // The two warnings are looked up as one string, so they must be adjacent and in file order.
    // The space in the header "tiny one" is shown as an underscore.
    EXPECT_NE(a.err.find("* Warning : file \"" + with_short +
                         "\" : record \"tiny_one\" of 5 bases is too short to be indexed by the "
                         "seeds (span 12) : skipped \n"
                         "* Warning : file \"" +
                         with_short +
                         "\" : record \"tail\" of 2 bases is too short to be indexed by the seeds "
                         "(span 12) : skipped \n"),
              std::string::npos)
        << a.err;
  }
}

}  // namespace

namespace {

const std::string kHuman = VELK_TEST_DATA "/MT-human.fa";
const std::string kOrang = VELK_TEST_DATA "/MT-orang.fa";

TEST(EmptyRecords, AreDroppedWithAWarningAndMinusSCountsOnlyRecordsWithSequence) {
  // An empty record first, one between the two, and one at the end (the last line).
  const std::string both = read_file(kHuman) + read_file(kOrang);
  const std::string orang = read_file(kOrang);
  // The records are emptyrec, human, gap, orang and last, where gap has just a blank line and last
  // ends the file without a newline. If empty records counted, -S 2 would pick the human record
  // instead of the orang one.
  const std::string with_empty =
      write_temp_file(">emptyrec one\n" + read_file(kHuman) + ">gap\n\n" + orang + ">last");
  const std::string without = write_temp_file(both);
  const run_result a = run_program(VELK_BINARY, {"-d", "2", "-S", "2", with_empty, kHuman});
  const run_result b = run_program(VELK_BINARY, {"-d", "2", "-S", "2", without, kHuman});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_FALSE(a.out.empty());
  EXPECT_EQ(a.out, b.out);  // -S 2 is the orang record in both
  // Equal outputs alone would also pass if both runs picked the same wrong record, so the name is
  // checked as well.
  EXPECT_NE(a.out.find("MT_orang"), std::string::npos) << a.out.substr(0, 300);
  const std::string file = "* Warning : file \"" + with_empty + "\" : record ";
  // rfind with position 0 tries just the start of the text, so this tests that the three warnings
  // open standard error, before the rest of the report.
  EXPECT_EQ(a.err.rfind(file +
                            "\"emptyrec_one\" has no sequence : dropped, not counted as a "
                            "record \n" +
                            file + "\"gap\" has no sequence : dropped, not counted as a record \n" +
                            file + "\"last\" has no sequence : dropped, not counted as a record \n",
                        0),
            0u)
      << a.err;
  // With -q the warnings go, as every warning does.
  const run_result quiet =
      run_program(VELK_BINARY, {"-q", "-d", "2", "-S", "2", with_empty, kHuman});
  // The whole of standard error is empty here, the run report included, while the alignments stay
  // the same.
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, b.out);
}

}  // namespace
