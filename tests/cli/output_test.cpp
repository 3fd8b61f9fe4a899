// End-to-end tests of where the alignments go: a -o file that never destroys data, closed
// standard descriptors, failed writes and the quiet mode.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using velk_test::read_file;
using velk_test::run_program;
using velk_test::run_result;

const std::string kQuery = VELK_TEST_DATA "/planted_query.fa";
const std::string kSubject = VELK_TEST_DATA "/planted_subject.fa";
// Put into a target before a run, this text shows afterwards whether the file was touched.
const std::string kOld = "results of an earlier run\n";
// The system's error text follows this prefix, so the tests append the one they expect.
const std::string kWriteError = "* Error : unable to write the alignments: ";

// The light tabular output of the planted pair on standard output, the reference for files.
const std::string& expected_alignments() {
  // The run happens on the first call and its output is kept for the later ones. It uses the
  // original paths, while most tests use the copies q.fa and s.fa, so they rely on this output
  // form not depending on file names.
  static const std::string out = run_program(VELK_BINARY, {"-d", "3", kQuery, kSubject}).out;
  return out;
}

// The temporary stream is closed at the end of the statement, so the content is in the file before
// the next line runs. Inside this namespace the name hides the system call, which has to be
// written ::write.
void write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder holding copies of the two inputs, q.fa and s.fa.
struct folder {
  // The destructor deletes this path, so a folder is passed by reference; a copy would remove it
  // at the end of its own life.
  std::string path;
  folder() {
    char name[] = "/tmp/velk_output_XXXXXX";
    // The path has to be set before the writes below, because at() builds the names from it.
    path = mkdtemp(name);
    write(at("q.fa"), read_file(kQuery));
    write(at("s.fa"), read_file(kSubject));
  }
  // The quotes are enough because mkdtemp puts no quote character into the name.
  ~folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string at(const std::string& name) const { return path + "/" + name; }
  // Every name in the folder, hidden ones included (temporary files are).
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    DIR* d = opendir(path.c_str());
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") all.push_back(n);
    }
    closedir(d);
    // readdir gives no fixed order, while the tests compare with literal lists and use positions.
    // A dot sorts before letters, so a temporary file comes ahead of the visible names.
    std::sort(all.begin(), all.end());
    return all;
  }
};

// How the child's descriptors are set up before velk starts.
struct launch {
  std::vector<std::string> args;
  std::string cwd;
  std::vector<int> closed;  // among 0, 1, 2
  // Makes start() set the hook variable that halts velk once its output is complete but not yet
  // renamed.
  bool pause_before_rename;
  launch(std::vector<std::string> a, std::string folder, std::vector<int> c = {},
         bool pause = false)
      : args(std::move(a)),
        cwd(std::move(folder)),
        closed(std::move(c)),
        pause_before_rename(pause) {}
};

struct process {
  pid_t pid;
  // The output goes to files rather than pipes, so the child can't block on a full pipe and a test
  // can read the messages while velk is still running.
  std::string out_path, err_path;
};

// Starts velk without waiting for it. The result has to go to finish() exactly once, which reaps
// the process and removes both files.
process start(const launch& l) {
  // The files are made before the fork so that parent and child know the same names.
  process p{-1, velk_test::write_temp_file("", ".out"), velk_test::write_temp_file("", ".err")};
  p.pid = fork();
  if (p.pid == 0) {
    // Each dup2 leaves the descriptor that open returned still open; the loop over 3 to 63 closes
    // those along with what was inherited from the test program.
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(p.out_path.c_str(), O_WRONLY | O_TRUNC), 1);
    dup2(open(p.err_path.c_str(), O_WRONLY | O_TRUNC), 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    // This comes after the redirections: with 0 closed earlier, the next open would have taken
    // number 0 and mixed up the setup.
    for (int fd : l.closed) close(fd);
    // The runner may ignore the signals; velk must see them as a shell user would.
    signal(SIGINT, SIG_DFL);
    // A signal that is ignored stays ignored across exec, so without the reset velk might never
    // end on the one a test sends.
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    // Set in the child after the fork, so the test program and later runs don't see the variable.
    if (l.pause_before_rename) setenv("VELK_TEST_HOOK", "pause-before-rename", 1);
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program. The 126 here and the 127 below keep a failed start apart from velk's own status 1.
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
    // The pointers borrow the strings in l.args, which stay alive until execv replaces the
    // process. The list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(VELK_BINARY)};
    for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELK_BINARY, argv.data());
    _exit(127);
  }
  return p;
}

// Waits for the process; a signal shows as 128 + its number, as in a shell.
run_result finish(const process& p) {
  int status = 0;
  waitpid(p.pid, &status, 0);
  run_result r;
  // SIGTERM is 15, so a run ended by it reports 143, while a velk that caught the signal and then
  // left with status 1 would report 1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(p.out_path);
  r.err = read_file(p.err_path);
  std::remove(p.out_path.c_str());
  std::remove(p.err_path.c_str());
  return r;
}

run_result run(const launch& l) { return finish(start(l)); }

// Runs a bash command in folder `f`, $V being the built velk: for the cases that redirect
// velk's own standard output or error.
run_result shell(const folder& f, const std::string& command) {
  // With bash -c the first argument after the command becomes $0, which carries the path of the
  // binary into V. The folder is the working directory, so commands can use plain names.
  return run_program("/bin/bash", {"-c", "V=$0; " + command, VELK_BINARY}, f.path);
}

// Opens the FIFO `path` for writing once process `pid` has opened it to read; -1 when the
// process has ended first, or after a minute.
int open_writer(const std::string& path, pid_t pid) {
  // 6000 rounds of 10 milliseconds make the minute.
  for (int i = 0; i < 6000; ++i) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by finish(). With WNOHANG the call also returns 0
    // for a child that is still running and si_pid stays 0, which is why info is zeroed and the
    // pid compared.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return -1;
    }
    // A non-blocking open of a FIFO for writing fails while nobody has it open for reading, so
    // success means that velk has reached its second file.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      // The flag is cleared so that the later write waits for room in the pipe instead of stopping
      // when it is full.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A run whose second file is the FIFO "s.fifo" of `f`, held open by the test: velk has made
// its temporary files and waits for the sequences, until the test writes them (or signals).
struct held_run {
  process p;
  // -1 when velk ended before opening the FIFO, or once feed() has closed it.
  int writer;
  held_run(const folder& f, std::vector<std::string> args) {
    mkfifo(f.at("s.fifo").c_str(), 0600);
    args.push_back("s.fifo");
    // velk runs inside the folder, so the plain name "s.fifo" finds the FIFO made above.
    p = start({args, f.path});
    writer = open_writer(f.at("s.fifo"), p.pid);
    if (writer < 0) kill(p.pid, SIGKILL);  // never left behind, whatever the test asserts
  }
  // Sends the subject's sequences and ends the file.
  void feed() {
    const std::string bytes = read_file(kSubject);
    // On a blocking pipe one write call delivers all the bytes, waiting while velk reads them.
    EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the only writer is what gives velk the end of the file. The -1 afterwards keeps
    // end() from closing the same number again.
    close(writer);
    writer = -1;
  }
  run_result end() {
    // A test that sends a signal must do so before this, because closing the writer lets a velk
    // that is still alive go on with an empty second file.
    if (writer >= 0) close(writer);
    return finish(p);
  }
};

// The names in `f` that are hidden (the temporary files are).
std::vector<std::string> hidden_names(const folder& f) {
  // The names keep the sorted order of names(), so .p.svg comes before .t.txt.
  std::vector<std::string> hidden;
  for (const std::string& n : f.names()) {
    if (n[0] == '.') hidden.push_back(n);
  }
  return hidden;
}

TEST(OutputFile, AnInputIsRefusedThroughAnyNameAndLeftAsItIs) {
  folder f;
  ASSERT_EQ(symlink("q.fa", f.at("link.fa").c_str()), 0);
  ASSERT_EQ(link(f.at("q.fa").c_str(), f.at("hard.fa").c_str()), 0);
  const std::string original = read_file(kQuery);
  // The last entry goes up and back down: substr(5) cuts "/tmp/" from the path, so the name leads
  // to /tmp and into the same folder again. Symbolic link, hard link and absolute path all reach a
  // file that is also an input, so comparing the names alone would not be enough.
  const struct {
    std::string output, input;
  } cases[] = {{"q.fa", "q.fa"},
               {"./q.fa", "q.fa"},
               {"link.fa", "q.fa"},
               {"hard.fa", "q.fa"},
               {"s.fa", "s.fa"},
               {f.at("s.fa"), "s.fa"},
               {"../" + f.path.substr(5) + "/q.fa", "q.fa"}};
  for (const auto& c : cases) {
    const run_result r = run({{"-d", "3", "q.fa", "s.fa", "-o", c.output}, f.path});
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_EQ(r.out, "") << c.output;
    EXPECT_TRUE(r.err.starts_with("** ERROR:\n  the output file \"" + c.output +
                                  "\" is the input file \"" + c.input + "\", left as it is\n"))
        << r.err;
    EXPECT_EQ(read_file(f.at("q.fa")), original) << c.output;
    EXPECT_EQ(read_file(f.at("s.fa")), read_file(kSubject)) << c.output;
    // The list also shows that no temporary file stays behind after a refusal.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"hard.fa", "link.fa", "q.fa", "s.fa"}));
  }
  // With one file the file is compared with itself: still an input.
  EXPECT_EQ(run({{"q.fa", "-o", "link.fa"}, f.path}).status, 1);
  EXPECT_EQ(read_file(f.at("q.fa")), original);
}

TEST(OutputFile, AnErrorAfterTheOptionLeavesTheTargetAsItWas) {
  folder f;
  write(f.at("bad.fa"), ">a\nACGT>ACGT\n");
  // The errors arise at different stages: a bad option value before or after the file names, a
  // missing or malformed input, no input at all, a later -o that can't be created, and a dot plot
  // aimed at the same file under another spelling.
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "t.txt", "-d", "abc", "q.fa", "s.fa"},
      {"-o", "t.txt", "q.fa", "s.fa", "-W", "5,1"},
      {"-o", "t.txt", "q.fa", "missing.fa"},
      {"-o", "t.txt"},
      {"-o", "t.txt", "q.fa", "s.fa", "-S", "2"},
      {"-o", "t.txt", "bad.fa", "s.fa"},
      {"-o", "t.txt", "q.fa", "s.fa", "-o", "/nonexistent/t.txt"},
      {"-o", "t.txt", "q.fa", "s.fa", "--dotplot", "./t.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    // Written anew for each case, so one that damages the file doesn't make the following ones
    // fail too.
    write(f.at("t.txt"), kOld);
    const run_result r = run({args, f.path});
    EXPECT_EQ(r.status, 1) << args[3];
    EXPECT_EQ(r.out, "") << args[3];
    EXPECT_EQ(read_file(f.at("t.txt")), kOld) << args[3];
    EXPECT_EQ(f.names(), (std::vector<std::string>{"bad.fa", "q.fa", "s.fa", "t.txt"})) << args[3];
  }
}

TEST(OutputFile, OnlyTheLastOfSeveralIsWritten) {
  folder f;
  write(f.at("a.txt"), kOld);
  // The earlier names must have no effect at all: a.txt keeps its old text, and b.txt and c.txt
  // are not even created.
  const run_result r =
      run({{"-d", "3", "-o", "a.txt", "-o", "b.txt", "-o", "c.txt", "q.fa", "s.fa", "-o", "d.txt"},
           f.path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(f.at("a.txt")), kOld);
  EXPECT_EQ(read_file(f.at("d.txt")), expected_alignments());
  EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "d.txt", "q.fa", "s.fa"}));
}

TEST(OutputFile, ADescriptorNameIsWrittenInPlace) {
  // Standard output is a regular file here: it must receive the alignments, not be replaced.
  const run_result r = run_program(VELK_BINARY, {"-d", "3", "-o", "/dev/stdout", kQuery, kSubject});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_alignments());
}

TEST(OutputFile, ReplacesTheTargetKeepingItsModeAndFollowingALink) {
  folder f;
  write(f.at("t.txt"), kOld);
  // 0640 differs from the 0644 that a new file gets under the common mask 022, so a lost mode
  // would show.
  ASSERT_EQ(chmod(f.at("t.txt").c_str(), 0640), 0);
  ASSERT_EQ(symlink("t.txt", f.at("link.txt").c_str()), 0);
  EXPECT_EQ(run({{"-d", "3", "q.fa", "s.fa", "-o", "link.txt"}, f.path}).status, 0);
  EXPECT_EQ(read_file(f.at("t.txt")), expected_alignments());
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rename onto the link's own name
  // would have left a regular file there.
  ASSERT_EQ(lstat(f.at("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(f.at("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A new file gets the mode a plain create would give it.
  const mode_t mask = umask(022);
  EXPECT_EQ(run({{"-d", "3", "q.fa", "s.fa", "-o", "new.txt"}, f.path}).status, 0);
  umask(mask);
  ASSERT_EQ(stat(f.at("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(OutputFile, ASignalBeforeTheRenameRemovesTheTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT}) {
    folder f;
    write(f.at("t.txt"), kOld);
    // The last argument turns on the pause, which keeps velk at the point between the finished
    // output and the rename.
    const process p = start({{"-d", "3", "q.fa", "s.fa", "-o", "t.txt"}, f.path, {}, true});
    // The hook says when the whole output sits under its temporary name.
    for (int i = 0; i < 6000 && read_file(p.err_path).find("test hook") == std::string::npos; ++i) {
      // Polls velk's standard error file for at most a minute instead of relying on a fixed delay.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> during = f.names();
    // Three visible files and one temporary one. The name list was taken before the signal, while
    // velk stood still at the hook.
    ASSERT_EQ(during.size(), 4u);
    EXPECT_TRUE(during[0].starts_with(".t.txt.velk-")) << during[0];
    EXPECT_EQ(read_file(f.at(during[0])), expected_alignments());
    // While the new output is already complete under its temporary name, the target still has its
    // old content.
    EXPECT_EQ(read_file(f.at("t.txt")), kOld);
    kill(p.pid, sig);
    const run_result r = finish(p);
    // velk must end by the signal itself after cleaning up, so that a calling shell sees an
    // interrupted run.
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(read_file(f.at("t.txt")), kOld);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"q.fa", "s.fa", "t.txt"}));
  }
}

TEST(OutputFile, EveryFileReadIsRefusedAsEitherOutputThroughAnyName) {
  folder f;
  const std::string composition = read_file(kQuery);
  // A copy apart from q.fa, so a refusal of any of its names can come just from its use as the
  // composition file.
  write(f.at("comp.fa"), composition);
  ASSERT_EQ(symlink("comp.fa", f.at("soft.fa").c_str()), 0);
  ASSERT_EQ(link(f.at("comp.fa").c_str(), f.at("hard.fa").c_str()), 0);
  const std::vector<std::string> before = f.names();
  // The /proc name is resolved by velk itself and leads to its own working directory, which is the
  // test's folder.
  for (const std::string name :
       {"comp.fa", "./comp.fa", "soft.fa", "hard.fa", "/proc/self/cwd/comp.fa"}) {
    // Both options must refuse the same names but word it differently, so each carries its own
    // message.
    const struct {
      std::string option, message;
    } outputs[] = {
        {"-o", "** ERROR:\n  the output file \"" + name +
                   "\" is the input file \"comp.fa\", left as it is\n"},
        {"--dotplot",
         "* Error : unable to write the dot plot \"" + name + "\": this is an input file\n"},
    };
    for (const auto& o : outputs) {
      const run_result r = run(
          {{"-d", "2", o.option, name, "--first-composition", "comp.fa", "q.fa", "s.fa"}, f.path});
      EXPECT_EQ(r.status, 1) << o.option << " " << name;
      EXPECT_EQ(r.out, "") << o.option << " " << name;
      EXPECT_TRUE(r.err.starts_with(o.message)) << r.err;
      EXPECT_EQ(read_file(f.at("comp.fa")), composition) << o.option << " " << name;
      EXPECT_EQ(f.names(), before) << o.option << " " << name;
    }
  }
}

TEST(OutputFile, TheDotPlotMayNotReplaceTheAlignmentsOrTheMessages) {
  const std::string plain = "\"$V\" -d 2 q.fa s.fa ";
  const struct {
    // The shell appends with >> because > would empty res.txt before velk starts and the old text
    // couldn't be checked. In the link cases out.txt doesn't exist yet, so there is no file to
    // compare and the links have to be followed by name: l2 leads to l1 and then to out.txt, and
    // ../out.txt counts from the folder d, not from the working directory.
    std::string command, path, reason;
  } cases[] = {
      {plain + "--dotplot res.txt >> res.txt", "res.txt", "this is the standard output"},
      {plain + "--dotplot /dev/stdout >> res.txt", "/dev/stdout", "this is the standard output"},
      {plain + "-o out.txt --dotplot ./res.txt >> res.txt", "./res.txt",
       "this is the standard output"},
      {plain + "--dotplot res.txt 2>> res.txt", "res.txt", "this is the standard error"},
      // A link to the -o file that does not exist yet, however it gets there.
      {"ln -s out.txt link.svg; " + plain + "-o out.txt --dotplot link.svg", "link.svg",
       "this is the output file"},
      {"ln -s out.txt l1; ln -s l1 l2; " + plain + "-o out.txt --dotplot l2", "l2",
       "this is the output file"},
      {"mkdir d; ln -s ../out.txt d/link.svg; " + plain + "-o out.txt --dotplot d/link.svg",
       "d/link.svg", "this is the output file"},
      {"ln -s out.txt link.txt; " + plain + "-o link.txt --dotplot out.txt", "out.txt",
       "this is the output file"},
  };
  for (const auto& c : cases) {
    folder f;
    write(f.at("res.txt"), kOld);
    const run_result r = shell(f, c.command);
    EXPECT_EQ(r.status, 1) << c.command;
    const std::string res = read_file(f.at("res.txt"));
    EXPECT_TRUE(res.starts_with(kOld)) << c.command << "\n" << res;
    // An error on standard error redirected to res.txt is found there.
    const std::string message =
        "* Error : unable to write the dot plot \"" + c.path + "\": " + c.reason + "\n";
    // The message is on the captured standard error, or after the old text in res.txt when 2>>
    // sent it there. Equality in both forms means nothing else was printed.
    EXPECT_TRUE(r.err == message || res == kOld + message) << c.command << "\n" << r.err;
    EXPECT_EQ(access(f.at("out.txt").c_str(), F_OK), -1) << c.command;
    EXPECT_EQ(hidden_names(f), std::vector<std::string>{}) << c.command;
  }
}

TEST(OutputFile, EveryTemporaryFileIsRemovedAfterAnErrorOrASignal) {
  // The second input is left out, so each part below can add its own: a malformed file, the held
  // FIFO or the good copy.
  const std::vector<std::string> both = {"-d", "3", "-o", "t.txt", "--dotplot", "p.svg", "q.fa"};
  {
    folder f;
    write(f.at("t.txt"), kOld);
    write(f.at("p.svg"), kOld);
    write(f.at("bad.fa"), ">a\nACGT>ACGT\n");
    std::vector<std::string> args = both;
    // The malformed file comes second, so the error appears after the first input has been
    // accepted.
    args.push_back("bad.fa");
    const run_result r = run({args, f.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("* Error : ")) << r.err;
    EXPECT_EQ(f.names(), (std::vector<std::string>{"bad.fa", "p.svg", "q.fa", "s.fa", "t.txt"}));
    EXPECT_EQ(read_file(f.at("t.txt")), kOld);
    EXPECT_EQ(read_file(f.at("p.svg")), kOld);
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    folder f;
    write(f.at("t.txt"), kOld);
    held_run h(f, both);
    // The -o file's temporary file waits with velk, the picture's check having come and gone.
    const std::vector<std::string> during = hidden_names(f);
    // Sent while the test still holds the FIFO open, so velk is waiting for sequences when it
    // arrives.
    kill(h.p.pid, sig);
    const run_result r = h.end();
    // The assertions come after end(), so the process has been reaped even when one of them stops
    // the test.
    ASSERT_EQ(during.size(), 1u) << sig;
    EXPECT_TRUE(during[0].starts_with(".t.txt.velk-")) << during[0];
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"q.fa", "s.fa", "s.fifo", "t.txt"})) << sig;
    EXPECT_EQ(read_file(f.at("t.txt")), kOld);
  }
  // Both outputs complete under their temporary names, just before the renames.
  for (int sig : {SIGTERM, SIGHUP}) {
    folder f;
    write(f.at("t.txt"), kOld);
    std::vector<std::string> args = both;
    args.push_back("s.fa");
    const process p = start({args, f.path, {}, true});
    for (int i = 0; i < 6000 && read_file(p.err_path).find("test hook") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> during = hidden_names(f);
    // Read before the signal, as the file is gone afterwards. Position 0 is the picture, and the
    // check for an empty list avoids reading past it.
    const std::string picture = during.empty() ? "" : read_file(f.at(during[0]));
    kill(p.pid, sig);
    const run_result r = finish(p);
    ASSERT_EQ(during.size(), 2u) << sig;
    EXPECT_TRUE(during[0].starts_with(".p.svg.velk-")) << during[0];
    EXPECT_TRUE(during[1].starts_with(".t.txt.velk-")) << during[1];
    // The closing tag shows that the picture was written to its end before either rename.
    EXPECT_TRUE(picture.ends_with("</svg>\n"));
    EXPECT_EQ(r.status, 128 + sig);
    // p.svg did not exist before this run and must not appear; unlike the first part, this one
    // writes no old copy.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"q.fa", "s.fa", "t.txt"})) << sig;
    EXPECT_EQ(read_file(f.at("t.txt")), kOld);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of shadow memory, so this runs in plain builds only.
TEST(OutputFile, EveryTemporaryFileIsRemovedAfterAnAllocationFailure) {
  folder f;
  write(f.at("t.txt"), kOld);
  // The limit is 60000 units of 1024 bytes, about 61 MB. exec puts velk in place of the shell, so
  // the status is velk's own. Memory may run out in an allocation or when a thread is started, so
  // either message is accepted.
  const run_result r =
      shell(f, "ulimit -v 60000; exec \"$V\" -d 3 -o t.txt --dotplot p.svg " +
                   std::string(VELK_TEST_DATA "/MT-human.fa ") + VELK_TEST_DATA "/MT-orang.fa");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.find("* Error : out of memory") != std::string::npos ||
              r.err.find("* Error : cannot start a search thread") != std::string::npos)
      << r.err;
  EXPECT_EQ(f.names(), (std::vector<std::string>{"q.fa", "s.fa", "t.txt"}));
  EXPECT_EQ(read_file(f.at("t.txt")), kOld);
}
#endif

TEST(OutputFile, NeitherOutputIsRenamedIntoPlaceWhenEitherFails) {
  // A picture name too long for any folder: refused before the search.
  {
    folder f;
    write(f.at("keep.txt"), kOld);
    // Common file systems allow 255 bytes in a name, so 256 fails even before the suffix of a
    // temporary name is added.
    const std::string long_name(256, 'c');
    const run_result r =
        run({{"-d", "2", "-o", "keep.txt", "--dotplot", long_name, "q.fa", "s.fa"}, f.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "* Error : unable to write the dot plot \"" + long_name +
                         "\": cannot create a file beside it: File name too long\n");
    EXPECT_EQ(read_file(f.at("keep.txt")), kOld);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"keep.txt", "q.fa", "s.fa"}));
  }
  // The folder of one output goes away during the search: the other stays as it was.
  const struct {
    // Each case loses the folder of one output and uses keep.txt for the other, so both directions
    // are covered: a failed picture must not let the alignments replace keep.txt, and a failed
    // alignment file must not let the picture do it.
    std::string output, picture, error;
  } cases[] = {
      {"keep.txt", "sub/p.svg",
       "* Error : unable to write the dot plot \"sub/p.svg\": cannot create a file beside it: No "
       "such file or directory\n"},
      {"sub/out.txt", "keep.txt", "* Error : can't rename \""},
  };
  for (const auto& c : cases) {
    folder f;
    write(f.at("keep.txt"), kOld);
    ASSERT_EQ(mkdir(f.at("sub").c_str(), 0700), 0);
    held_run h(f, {"-d", "2", "-o", c.output, "--dotplot", c.picture, "q.fa"});
    // A negative writer means velk ended before it opened its second input, and then the folder
    // would not vanish during the run as the case needs.
    ASSERT_GE(h.writer, 0) << c.output;
    // velk is waiting on the FIFO at this moment, past its checks at the start, which found the
    // folder in place. feed() then lets the search go on to the failure.
    std::system(("rm -rf '" + f.at("sub") + "'").c_str());
    h.feed();
    const run_result r = h.end();
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_EQ(r.out, "") << c.output;
    // Looked up anywhere in the text, since the run report may surround the message.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(read_file(f.at("keep.txt")), kOld) << c.output;
    EXPECT_EQ(f.names(), (std::vector<std::string>{"keep.txt", "q.fa", "s.fa", "s.fifo"}))
        << c.output;
  }
}

TEST(ClosedDescriptors, AreNeverTakenByTheOutputFile) {
  folder f;
  const struct {
    // A new file takes the lowest free number, so with 2 closed an output file could become
    // descriptor 2 and receive the messages among the alignments. The case that closes 1 without
    // -o has nowhere to write and must fail.
    std::vector<int> closed;
    bool to_file;
    int status;
    std::string err_start;
  } cases[] = {
      {{2}, true, 0, ""},           {{1}, true, 0, "* Warning"},
      {{0}, true, 0, "* Warning"},  {{0, 1, 2}, true, 0, ""},
      {{0}, false, 0, "* Warning"}, {{1}, false, 1, kWriteError + "Bad file descriptor \n"},
  };
  for (const auto& c : cases) {
    // Removed between cases, so the content checked below can't come from an earlier one.
    std::remove(f.at("t.txt").c_str());
    std::vector<std::string> args = {"-d", "3", "q.fa", "s.fa"};
    if (c.to_file) args.insert(args.end(), {"-o", "t.txt"});
    const run_result r = run({args, f.path, c.closed});
    EXPECT_EQ(r.status, c.status) << c.closed.size() << c.to_file;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    if (c.to_file) {
      EXPECT_EQ(read_file(f.at("t.txt")), expected_alignments()) << c.closed.size();
      EXPECT_EQ(r.out, "");
    }
    if (!c.to_file && c.status == 0) {
      EXPECT_EQ(r.out, expected_alignments());
    }
  }
}

TEST(FailedWrites, EndWithStatusOneAndTheirMessageOnALineOfItsOwn) {
  // /dev/full fails each write with "No space left on device". The run is done with all records
  // and with a single selected one, and both must report it the same way.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-S", "1"}}) {
    std::vector<std::string> args = {"-d", "1", "-o", "/dev/full", kQuery, kSubject};
    args.insert(args.end(), extra.begin(), extra.end());
    const run_result r = run_program(VELK_BINARY, args);
    EXPECT_EQ(r.status, 1);
    const std::size_t at = r.err.find(kWriteError + "No space left on device \n");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The character before the message must be a newline, so the error doesn't get stuck to an
    // unfinished line of the report.
    EXPECT_EQ(r.err[at - 1], '\n') << r.err;
    EXPECT_TRUE(r.err.ends_with(kWriteError + "No space left on device \n")) << r.err;
  }
}

TEST(Quiet, PrintsNothingButErrorsOnStandardError) {
  const run_result normal = run_program(VELK_BINARY, {"-d", "1", kQuery, kSubject});
  // The plain run must print something on standard error, or the empty text expected below would
  // prove nothing.
  ASSERT_NE(normal.err, "");
  // -C -5 warns about its sign; the warning is silenced although -q comes after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-d", "1", kQuery, kSubject},
        {"-d", "1", kQuery, kSubject, "--quiet"},
        {"-d", "1", "-S", "1", "-q", kQuery, kSubject},
        {"-C", "-5", "-q", "-d", "1", kQuery, kSubject}}) {
    const run_result r = run_program(VELK_BINARY, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    // The -C run uses a parameter that the reference run doesn't, so its alignments are not
    // compared.
    if (args[0] != "-C") {
      EXPECT_EQ(r.out, normal.out) << args[2];
    }
  }
  const run_result bad = run_program(VELK_BINARY, {"-q", "-d", "abc", kQuery});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("** ERROR:\n  \"-d\" is not followed by an integer")) << bad.err;
  const run_result full = run_program(VELK_BINARY, {"-q", "-o", "/dev/full", kQuery, kSubject});
  EXPECT_EQ(full.status, 1);
  // Compared whole: with -q the write error is all that is printed, where the same failure without
  // it follows the report.
  EXPECT_EQ(full.err, kWriteError + "No space left on device \n");
  const std::string empty = velk_test::write_temp_file("");
  const run_result input = run_program(VELK_BINARY, {"-q", empty});
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.err, "* Error : empty file \"" + empty + "\"\n");
}

}  // namespace
