#include "run/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "base/parameters.h"

namespace velk {
namespace {

// The -o file being written; `temporary` is empty when it is written in place.
struct output_target {
  std::string final_name;
  std::string temporary;
};
output_target g_target;

// Longest part of the target's name kept in the temporary name: the rest of it
// (".", ".velk-XXXXXX") must still fit in a file name of 255 bytes.
constexpr std::size_t kKeptNameLength = 200;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stat_input(const std::string& name, struct stat& st) {
  return name == "-" ? fstat(0, &st) == 0 : stat(name.c_str(), &st) == 0;
}

// Such names stand for an open descriptor (standard output redirected to a file, say), which
// is written where it is: renaming over the file behind it would leave the descriptor on the
// old one.
bool names_descriptor(const std::string& name) {
  return name.starts_with("/proc/") || name.starts_with("/dev/fd/") || name == "/dev/stdout" ||
         name == "/dev/stderr";
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void cannot_create(const std::string& name) {
  command_line_error({"Can't create file \"", name, "\""});
}

[[noreturn]] void write_failed(int error) {
  error_printf("unable to write the alignments: errno = %d \n", error);
}

// Creates the temporary file beside `final_name` with the mode the target has (or would get
// from a plain create), registered for removal before any signal can slip in between.
FILE* create_temporary(const std::string& final_name, bool exists, mode_t target_mode) {
  std::string name = folder_of(final_name) + "/." + name_of(final_name).substr(0, kKeptNameLength) +
                     ".velk-XXXXXX";
  sigset_t cleanup, previous;
  sigemptyset(&cleanup);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&cleanup, sig);
  sigprocmask(SIG_BLOCK, &cleanup, &previous);
  const int fd = mkstemp(name.data());
  const bool registered = fd >= 0 && register_unfinished_output(name.c_str());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return nullptr;
  if (!registered) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  g_target.temporary = name;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, exists ? target_mode & 07777 : 0666 & ~mask);
  return fdopen(fd, "w");
}

// A test hook: stops with the complete output still under its temporary name, so that a
// test can signal the process at that point instead of relying on timing.
void test_pause_before_rename() {
  const char* hook = std::getenv("VELK_TEST_HOOK");
  if (hook == nullptr || std::strcmp(hook, "pause-before-rename") != 0) return;
  warning("test hook: paused before the output file is renamed");
  for (;;) pause();
}

}  // namespace

bool open_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) output_closed = true;
    // The lowest free descriptor is fd, since those below it are open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  return output_closed;
}

void open_output(const std::vector<std::string>& inputs) {
  const std::string& name = gv_output_path;
  if (name.empty()) return;
  struct stat target {};
  const bool exists = stat(name.c_str(), &target) == 0;
  const bool regular = exists && S_ISREG(target.st_mode);
  if (regular) {
    for (const std::string& input : inputs) {
      struct stat st {};
      if (stat_input(input, st) && same_file(st, target)) {
        command_line_error(
            {"the output file \"", name, "\" is the input file \"", input, "\", left as it is"});
      }
    }
  }
  g_target = output_target{name, ""};
  FILE* f = nullptr;
  if ((exists && !regular) || names_descriptor(name)) {
    f = std::fopen(name.c_str(), "w");
  } else {
    // A file that may not be written stays as it is, as a plain create would leave it.
    if (exists && access(name.c_str(), W_OK) != 0) cannot_create(name);
    if (exists) {
      char* resolved = realpath(name.c_str(), nullptr);
      if (resolved == nullptr) cannot_create(name);
      g_target.final_name = resolved;
      std::free(resolved);
    }
    f = create_temporary(g_target.final_name, exists, target.st_mode);
  }
  if (f == nullptr) cannot_create(name);
  gv_output = f;
}

void finish_output() {
  FILE* out = output_stream();
  if (std::fflush(out) != 0 || std::ferror(out)) write_failed(errno);
  if (g_target.temporary.empty()) return;
  test_pause_before_rename();
  if (fsync(fileno(out)) != 0) write_failed(errno);
  gv_output = nullptr;
  if (std::fclose(out) != 0) write_failed(errno);
  if (std::rename(g_target.temporary.c_str(), g_target.final_name.c_str()) != 0) {
    const int error = errno;
    error_printf("can't rename %s to %s: %s \n", in_quotes(g_target.temporary).c_str(),
                 in_quotes(g_target.final_name).c_str(), std::strerror(error));
  }
  forget_unfinished_output();
}

}  // namespace velk
