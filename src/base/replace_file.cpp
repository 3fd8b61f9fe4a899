#include "base/replace_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostics.h"

namespace velk {
namespace {

// Longest part of the target's name kept in the temporary name: the rest of it
// (".", ".velk-XXXXXX") must still fit in a file name of 255 bytes.
constexpr std::size_t kKeptNameLength = 200;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string replaced_file(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

bool create_replacement(const std::string& target, bool target_exists, mode_t target_mode,
                        replacement& r) {
  r = replacement{};
  r.target = target;
  r.temporary =
      folder_of(target) + "/." + name_of(target).substr(0, kKeptNameLength) + ".velk-XXXXXX";
  // Registered before any cleanup signal can slip in between the create and the record.
  sigset_t cleanup, previous;
  sigemptyset(&cleanup);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&cleanup, sig);
  sigprocmask(SIG_BLOCK, &cleanup, &previous);
  r.fd = mkstemp(r.temporary.data());
  const bool registered = r.fd >= 0 && register_unfinished_output(r.temporary.c_str());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (r.fd < 0) return false;
  if (!registered) {
    abandon_replacement(r);
    errno = ENAMETOOLONG;
    return false;
  }
  // mkstemp makes the file private; it gets the target's mode or the usual one.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(r.fd, target_exists ? target_mode & 07777 : 0666 & ~mask);
  return true;
}

bool commit_replacement(replacement& r) {
  const int fd = r.fd;
  r.fd = -1;
  if ((fd >= 0 && close(fd) != 0) || std::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
    const int error = errno;
    unlink(r.temporary.c_str());
    forget_unfinished_output();
    errno = error;
    return false;
  }
  forget_unfinished_output();
  return true;
}

void abandon_replacement(replacement& r) {
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  unlink(r.temporary.c_str());
  forget_unfinished_output();
}

}  // namespace velk
