/*
 * Exercises replacing a file through a temporary one in the same folder: create_replacement opens
 * it, the test writes to its descriptor, then commit_replacement puts it in the target's place or
 * abandon_replacement removes it. Replacements still open are removed when error_printf ends the
 * process. For links, replaced_file first finds the file to replace, while same_file and
 * same_place compare the names that lead to a file or a location. Each test has its own folder,
 * whose entries are counted to detect leftovers.
 */
#include "base/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/diagnostics.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // is copied to dir_ only after the call succeeds.
    char name[] = "/tmp/velk_replace_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string contents(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static void put(const std::string& p, const std::string& text) { std::ofstream(p) << text; }

  // Counts the direct entries of the folder, whatever their names, so a temporary file left behind
  // shows up without knowing what it was called.
  int entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  fs::path dir_;
};

TEST_F(ReplaceFile, CommitReplacesTheTargetWithItsModeAndLeavesNothingElse) {
  const std::string target = path("out.txt");
  put(target, "old");
  // chmod ignores the umask, so the mode to be preserved is exactly 0640 on any machine.
  chmod(target.c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  replacement r;
  ASSERT_TRUE(create_replacement(target, true, before.st_mode, r));
  EXPECT_EQ(fs::path(r.temporary).parent_path(), dir_);
  EXPECT_EQ(contents(target), "old");  // untouched until the commit
  ASSERT_EQ(write(r.fd, "new", 3), 3);
  ASSERT_TRUE(commit_replacement(r));
  EXPECT_EQ(contents(target), "new");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1);
}

TEST_F(ReplaceFile, AbandonLeavesTheTargetAsItWas) {
  const std::string target = path("out.txt");
  put(target, "old");
  replacement r;
  ASSERT_TRUE(create_replacement(target, true, 0644, r));
  ASSERT_EQ(write(r.fd, "half", 4), 4);
  abandon_replacement(r);
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(), 1);
}

TEST_F(ReplaceFile, ALinkKeepsPointingAtTheNewContents) {
  const std::string real = path("real.txt");
  const std::string link = path("link.txt");
  put(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // The link is resolved before the replacement is created. Committing to the link's own path
  // would put a regular file where the link was and leave real.txt with the old text.
  const std::string target = replaced_file(link);
  EXPECT_EQ(fs::canonical(target), fs::canonical(real));
  EXPECT_EQ(replaced_file(real), real);
  replacement r;
  ASSERT_TRUE(create_replacement(target, false, 0, r));
  ASSERT_EQ(write(r.fd, "new", 3), 3);
  ASSERT_TRUE(commit_replacement(r));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(link), "new");
}

TEST_F(ReplaceFile, AFolderThatCannotHoldItFailsWithTheCause) {
  replacement r;
  EXPECT_FALSE(create_replacement(path("missing/out.txt"), false, 0, r));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ReplaceFile, ANameTooLongForItsFolderFailsAtTheCreate) {
  // The temporary name keeps only the start of the name, so it alone would be created.
  replacement r;
  EXPECT_FALSE(create_replacement(path(std::string(256, 'c')), false, 0, r));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(create_replacement(path(std::string(255, 'c')), false, 0, r));
  abandon_replacement(r);
  EXPECT_EQ(entries(), 0);
}

// Opens two temporary files in `dir` and a third that is abandoned (which forgets that one
// alone), then ends with an error.
void fail_with_two_open(const std::string& dir) {
  // Two replacements are still open at the error, and abandoning the third must not make the exit
  // cleanup lose track of them.
  replacement output;
  replacement picture;
  replacement probe;
  create_replacement(dir + "/a.txt", false, 0, output);
  create_replacement(dir + "/b.svg", false, 0, picture);
  create_replacement(dir + "/c.svg", false, 0, probe);
  abandon_replacement(probe);
  error_printf("stop\n");
}

TEST_F(ReplaceFile, AnErrorExitRemovesEveryTemporaryFileStillOpen) {
  // The exit happens in a child process, but the folder is shared, so the parent can count what
  // the child left there.
  EXPECT_EXIT(fail_with_two_open(dir_.string()), testing::ExitedWithCode(1), "stop");
  EXPECT_EQ(entries(), 0);
}

TEST_F(ReplaceFile, TheSameFileAndTheSamePlaceThroughAnyName) {
  put(path("a.txt"), "a");
  ASSERT_EQ(symlink("a.txt", path("soft.txt").c_str()), 0);
  ASSERT_EQ(link(path("a.txt").c_str(), path("hard.txt").c_str()), 0);
  // new.txt is never created, so these links lead to a place without a file: same_file has nothing
  // to match, yet same_place must still follow them, through chain and dangling, to new.txt.
  ASSERT_EQ(symlink("new.txt", path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("dangling", path("chain").c_str()), 0);
  fs::create_directory(dir_ / "sub");
  // A relative link is read from the folder that holds it, so sub/up leads to new.txt beside sub.
  ASSERT_EQ(symlink("../new.txt", path("sub/up").c_str()), 0);
  struct stat a {};
  ASSERT_EQ(stat(path("a.txt").c_str(), &a), 0);
  for (const char* name : {"soft.txt", "hard.txt", "./a.txt"}) {
    EXPECT_TRUE(same_file(path(name), a)) << name;
    EXPECT_TRUE(same_place(path("a.txt"), path(name))) << name;
  }
  for (const char* name : {"dangling", "chain", "sub/up", "sub/../new.txt"}) {
    EXPECT_FALSE(same_file(path(name), a)) << name;
    EXPECT_TRUE(same_place(path("new.txt"), path(name))) << name;
  }
  // "-" is standard input.
  struct stat input {};
  ASSERT_EQ(fstat(STDIN_FILENO, &input), 0);
  EXPECT_TRUE(same_file("-", input));
  EXPECT_FALSE(same_place(path("new.txt"), path("sub/new.txt")));
  EXPECT_FALSE(same_place(path("new.txt"), path("a.txt")));
  EXPECT_FALSE(same_place(path("dangling"), path("soft.txt")));
}

}  // namespace
}  // namespace velk
