// End-to-end tests of --dotplot: the picture beside unchanged output, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::velk;

namespace fs = std::filesystem;
using velk_test::read_file;
using velk_test::run_program;
using velk_test::run_result;

const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";

// A new empty folder.
fs::path new_folder() {
  // The temporary file's unique name makes the folder's name unique too. That file lies beside the
  // folder, not in it, so the folder starts empty.
  const fs::path folder = velk_test::write_temp_file("", ".d") + "-dir";
  fs::create_directory(folder);
  return folder;
}

// Puts the extra arguments in front, so the options come before the file names; args is a copy,
// and the caller's list stays as it was for the plain run.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.begin(), more.begin(), more.end());
  return args;
}

TEST(Dotplot, DrawsBesideOutputThatStaysTheSame) {
  const fs::path folder = new_folder();
  // Each run writes to this same path, so a later picture has to replace the earlier one, and the
  // folder must hold one entry after every run.
  const std::string svg = (folder / "pair.svg").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d", "1", kQuery, kSubject},
        {"-d", "3", kQuery, kSubject},
        {"-d", "2", "-r", "0", kSubject, kQuery}}) {
    const run_result plain = velk(args);
    const run_result drawn = velk(with(args, {"--dotplot", svg}));
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out, plain.out);
    // Which query worker reports the chunk may vary from run to run; the rest may not.
    EXPECT_EQ(std::count(drawn.err.begin(), drawn.err.end(), '\n'),
              std::count(plain.err.begin(), plain.err.end(), '\n'));
    EXPECT_EQ(drawn.err.find("Error"), std::string::npos);
    const std::string picture = read_file(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_NE(picture.find("</svg>\n"), std::string::npos);
    EXPECT_NE(picture.find("<path id=\"forward\""), std::string::npos);
    // Nothing but the picture is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
  // The planted reverse-complemented copy is drawn in its own path.
  velk({"--dotplot", svg, kQuery, kSubject});
  EXPECT_NE(read_file(svg).find("<path id=\"reverse\""), std::string::npos);
  fs::remove_all(folder);
}

TEST(Dotplot, APictureThatCannotBeWrittenStopsTheRunBeforeTheSearch) {
  const fs::path folder = new_folder();
  const std::string input = (folder / "query.fa").string();
  // The cases below name an input as the picture, so they work on a copy; a failure would
  // otherwise overwrite the shared test data.
  fs::copy_file(kQuery, input);
  const std::string before = read_file(input);
  struct error_case {
    std::string path;
    std::string reason;
  };
  // The input appears under two spellings, the second through ".", so comparing the path strings
  // would not be enough to recognize it.
  const std::vector<error_case> cases = {
      {(folder / "missing" / "x.svg").string(), "cannot create a file beside it: No such file"},
      {folder.string(), "this is a folder"},
      {input, "this is an input file"},
      {(folder / "." / "query.fa").string(), "this is an input file"},
      {"/dev/null", "this is not a regular file"},
  };
  for (const error_case& c : cases) {
    const run_result r = velk({"-d", "3", "--dotplot", c.path, input, kSubject});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    // A result of 0 from rfind at position 0 means the text starts with this message, so a reason
    // may be cut short, as with "No such file".
    EXPECT_EQ(
        r.err.rfind("* Error : unable to write the dot plot \"" + c.path + "\": " + c.reason, 0),
        0u)
        << r.err;
  }
  // The -o file.
  const std::string out = (folder / "out.txt").string();
  const run_result r = velk({"-d", "3", "-o", out, "--dotplot", out, input, kSubject});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err.rfind("* Error : unable to write the dot plot \"" + out + "\": this is the output file",
                  0),
      0u)
      << r.err;
  // The output file may or may not exist after the refused run. Removing a missing file is no
  // error, so in both cases the count below expects just the input copy.
  fs::remove(out);
  EXPECT_EQ(read_file(input), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

}  // namespace
