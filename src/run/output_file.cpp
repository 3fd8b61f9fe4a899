#include "run/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/replace_file.h"

namespace velk {
namespace {

// The -o file being written under a temporary name; its `temporary` is empty when the
// target is written in place (a device, a FIFO, a descriptor's name).
replacement g_target;

// Such names stand for an open descriptor (standard output redirected to a file, say), which
// is written where it is: renaming over the file behind it would leave the descriptor on the
// old one.
bool names_descriptor(const std::string& name) {
  return name.starts_with("/proc/") || name.starts_with("/dev/fd/") || name == "/dev/stdout" ||
         name == "/dev/stderr";
}

// `error`: the errno of the failure.
[[noreturn]] void cannot_create(const std::string& name, int error) {
  command_line_error({"Can't create file \"", name, "\": ", std::strerror(error)});
}

[[noreturn]] void write_failed(int error) {
  error_printf("unable to write the alignments: %s \n", std::strerror(error));
}

// A test hook: stops with the complete outputs (the dot plot too) still under their
// temporary names, so that a test can signal the process at that point instead of relying
// on timing.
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
  const std::string& name = params().gv_output_path;
  if (name.empty()) return;
  struct stat target {};
  const bool exists = stat(name.c_str(), &target) == 0;
  const bool regular = exists && S_ISREG(target.st_mode);
  if (regular) {
    for (const std::string& input : inputs) {
      if (same_file(input, target)) {
        command_line_error(
            {"the output file \"", name, "\" is the input file \"", input, "\", left as it is"});
      }
    }
  }
  g_target = replacement{};
  FILE* f = nullptr;
  if ((exists && !regular) || names_descriptor(name)) {
    f = std::fopen(name.c_str(), "w");
  } else {
    // A file that may not be written stays as it is, as a plain create would leave it.
    if (exists && access(name.c_str(), W_OK) != 0) cannot_create(name, errno);
    std::string final_name = name;
    if (exists) {
      char* resolved = realpath(name.c_str(), nullptr);
      if (resolved == nullptr) cannot_create(name, errno);
      final_name = resolved;
      std::free(resolved);
    }
    if (create_replacement(final_name, exists, target.st_mode, g_target)) {
      f = fdopen(g_target.fd, "w");
      if (f == nullptr) {
        const int error = errno;
        abandon_replacement(g_target);
        errno = error;
      }
    }
  }
  if (f == nullptr) cannot_create(name, errno);
  mutable_params().gv_output = f;
}

void finish_output() {
  FILE* out = output_stream();
  if (std::fflush(out) != 0 || std::ferror(out)) write_failed(errno);
  if (g_target.temporary.empty()) return;
  if (fsync(fileno(out)) != 0) write_failed(errno);
  mutable_params().gv_output = nullptr;
  g_target.fd = -1;  // the stream owns the descriptor
  if (std::fclose(out) != 0) write_failed(errno);
}

void commit_output() {
  if (g_target.temporary.empty()) return;
  test_pause_before_rename();
  if (!commit_replacement(g_target)) {
    const int error = errno;
    error_printf("can't rename %s to %s: %s \n", in_quotes(g_target.temporary).c_str(),
                 in_quotes(g_target.target).c_str(), std::strerror(error));
  }
}

}  // namespace velk
