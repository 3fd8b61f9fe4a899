#include "base/replace_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Where writing `path` lands: `path` itself, or, for a symbolic link, what it points to,
// followed link by link even where the last one dangles (a write through it would create
// the name it points to). Gives up after as many links as the system follows.
std::string link_destination(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) break;
    to.resize(static_cast<std::size_t>(n));
    path = to[0] == '/' || path.find('/') == std::string::npos ? to : folder_of(path) + "/" + to;
  }
  return path;
}

bool identify(const std::string& name, struct stat& st) {
  return name == "-" ? fstat(STDIN_FILENO, &st) == 0 : stat(name.c_str(), &st) == 0;
}

// Whether the last component of `target` fits in its folder and the whole in a path, so that
// renaming the temporary file to it can succeed.
bool name_fits(const std::string& target) {
  if (target.size() >= PATH_MAX) return false;
  const long most = pathconf(folder_of(target).c_str(), _PC_NAME_MAX);
  return most < 0 || name_of(target).size() <= static_cast<std::size_t>(most);
}

void forget(replacement& r) {
  forget_unfinished_output(r.registered);
  r.registered = -1;
}

}  // namespace

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(const std::string& input, const struct stat& file) {
  struct stat st {};
  return identify(input, st) && same_file(st, file);
}

bool same_place(const std::string& a, const std::string& b) {
  const std::string to_a = link_destination(a);
  const std::string to_b = link_destination(b);
  struct stat sa {};
  struct stat sb {};
  const bool has_a = stat(to_a.c_str(), &sa) == 0;
  const bool has_b = stat(to_b.c_str(), &sb) == 0;
  if (has_a || has_b) return has_a && has_b && same_file(sa, sb);
  return name_of(to_a) == name_of(to_b) && stat(folder_of(to_a).c_str(), &sa) == 0 &&
         stat(folder_of(to_b).c_str(), &sb) == 0 && same_file(sa, sb);
}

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
  if (!name_fits(target)) {
    errno = ENAMETOOLONG;
    return false;
  }
  r.target = target;
  r.temporary =
      folder_of(target) + "/." + name_of(target).substr(0, kKeptNameLength) + ".velk-XXXXXX";
  // Registered before any cleanup signal can slip in between the create and the record.
  sigset_t cleanup, previous;
  sigemptyset(&cleanup);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&cleanup, sig);
  sigprocmask(SIG_BLOCK, &cleanup, &previous);
  r.fd = mkstemp(r.temporary.data());
  if (r.fd >= 0) r.registered = register_unfinished_output(r.temporary.c_str());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (r.fd < 0) return false;
  if (r.registered < 0) {
    abandon_replacement(r);
    errno = ENOMEM;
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
    forget(r);
    errno = error;
    return false;
  }
  forget(r);
  return true;
}

void abandon_replacement(replacement& r) {
  if (r.fd >= 0) close(r.fd);
  r.fd = -1;
  unlink(r.temporary.c_str());
  forget(r);
}

}  // namespace velk
