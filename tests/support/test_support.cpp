/*
 * Makes temporary files, runs a program in a child process and turns its report into text a test
 * can compare. run_program builds on the other helpers: write_temp_file creates one empty file per
 * output stream, the child writes into them, and read_file collects them once the child has ended.
 * Paths of temporary files gather in one process-wide list guarded by a mutex, which is emptied
 * from disk at exit.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace velk_test {

namespace {

// The files write_temp_file made, removed when the test program ends (a forked child ends
// with _exit and leaves them to its parent).
class temp_files {
 public:
  ~temp_files() {
    for (const std::string& path : paths_) std::remove(path.c_str());
  }
  void add(const std::string& path) {
    std::lock_guard<std::mutex> lock(lock_);
    paths_.push_back(path);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> paths_;
};

temp_files& made_files() {
  static temp_files files;
  return files;
}

}  // namespace

std::string write_temp_file(const std::string& content, const std::string& suffix) {
  std::string path = "/tmp/velk_test_XXXXXX" + suffix;
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkstemps fills in the six X in place, so it needs a writable, terminated buffer; the suffix
  // length tells it where they end.
  const int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("mkstemps failed");
  const ssize_t n = write(fd, content.data(), content.size());
  close(fd);
  // Listed before the length check, so a file left by a short write is removed too.
  made_files().add(buf.data());
  if (n != static_cast<ssize_t>(content.size())) throw std::runtime_error("short write");
  return std::string(buf.data());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

run_result run_program(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& cwd) {
  // With files instead of pipes, the child can write any amount to either stream while the parent
  // just waits.
  const std::string out_path = write_temp_file("", ".out");
  const std::string err_path = write_temp_file("", ".err");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The folder changes before execv, so a relative `binary` is looked up from `cwd`.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run_result r;
  // A child killed by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string mask_times(const std::string& report) {
  // The padding before each figure stays outside the groups, so figures of different widths mask
  // to the same text.
  static const std::regex cpu(
      R"((cpu-time =   f:) *[0-9.]+s(   r:) *[0-9.]+s(   total:) *[0-9.]+s \[[0-9]+%\])");
  static const std::regex real(R"(real-time spent = [0-9]+s)");
  std::string s = std::regex_replace(report, cpu, "$1 TIME$2 TIME$3 TIME [P%]");
  return std::regex_replace(s, real, "real-time spent = Ts");
}

}  // namespace velk_test
