#include "sequence/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "base/diagnostics.h"
#include "base/replace_file.h"

namespace velk {
namespace {

// The first block of an input of unknown size, and the least growth of a block.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// Compressed input is taken in blocks of this size (a pipe's buffer).
constexpr std::size_t kGzipBlock = std::size_t{1} << 16;

// FASTA text usually compresses three to four times; the guess only sizes the first block.
constexpr std::size_t kGzipRatioGuess = 4;

std::string read_failure(const std::string& name, int error) {
  return concat({"unable to read ", in_quotes(name), ": ", std::strerror(error), " \n"});
}

std::string out_of_memory(const std::string& name, std::size_t so_far) {
  return concat({"unable to read ", in_quotes(name), ": out of memory after ",
                 std::to_string(so_far), " bytes \n"});
}

// One read that retries when a signal interrupts it.
ssize_t read_some(byte_source& source, void* buffer, std::size_t n) {
  while (true) {
    const ssize_t got = source.read(buffer, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The plain bytes after the ones `out` already holds, up to the end of the source.
std::optional<std::string> read_plain(byte_source& source, const std::string& name,
                                      input_bytes& out) {
  // One byte beyond the hint, so that the read that meets the end needs no growth.
  const std::size_t hint = source.size_hint();
  const std::size_t first_block = hint > 0 && hint < SIZE_MAX ? hint + 1 : kBlock;
  if (first_block > out.size() && !out.reserve_more(first_block - out.size())) {
    return out_of_memory(name, out.size());
  }
  while (true) {
    if (out.room() == 0 && !out.reserve_more(kBlock)) {
      return out_of_memory(name, out.size());
    }
    const ssize_t got = read_some(source, out.end(), out.room());
    if (got < 0) return read_failure(name, errno);
    if (got == 0) return std::nullopt;
    out.grow(static_cast<std::size_t>(got));
  }
}

struct inflater {
  z_stream z{};
  bool ready = false;
  ~inflater() {
    if (ready) inflateEnd(&z);
  }
};

// Decompresses gzip members, one after the other, until the end of the source. `first`
// holds the bytes already read (the magic).
std::optional<std::string> read_gzip(byte_source& source, const std::string& name,
                                     const uint8_t* first, std::size_t first_size,
                                     input_bytes& out) {
  const std::string corrupt = concat({"file ", in_quotes(name), " : corrupt gzip stream"});
  inflater inf;
  // 16 + window bits: a gzip wrapper only, so a raw or zlib stream is refused as corrupt.
  if (inflateInit2(&inf.z, 16 + MAX_WBITS) != Z_OK) return out_of_memory(name, 0);
  inf.ready = true;
  z_stream& z = inf.z;

  const std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kGzipBlock]);
  if (in == nullptr) return out_of_memory(name, 0);
  std::copy(first, first + first_size, in.get());
  z.next_in = in.get();
  z.avail_in = static_cast<uInt>(first_size);
  // The guess may be more than the memory left, though the stream is not.
  if (!out.reserve_more(std::max(source.size_hint() * kGzipRatioGuess, kBlock)) &&
      !out.reserve_more(kBlock)) {
    return out_of_memory(name, 0);
  }

  bool at_end = false;
  bool in_member = true;
  while (true) {
    if (z.avail_in == 0 && !at_end) {
      const ssize_t got = read_some(source, in.get(), kGzipBlock);
      if (got < 0) return read_failure(name, errno);
      at_end = got == 0;
      z.next_in = in.get();
      z.avail_in = static_cast<uInt>(got);
    }
    if (!in_member) {
      if (z.avail_in == 0) {
        if (at_end) return std::nullopt;
        continue;
      }
      // gzip allows members one after the other; anything else after a member is refused.
      if (inflateReset(&z) != Z_OK) return concat({corrupt, "\n"});
      in_member = true;
    }
    if (out.room() == 0 && !out.reserve_more(kBlock)) {
      return out_of_memory(name, out.size());
    }
    const std::size_t room = std::min<std::size_t>(out.room(), UINT_MAX);
    z.next_out = out.end();
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    out.grow(room - z.avail_out);
    if (status == Z_STREAM_END) {
      in_member = false;
      continue;
    }
    if (status == Z_MEM_ERROR) return out_of_memory(name, out.size());
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return concat({corrupt, " (", z.msg != nullptr ? z.msg : "unreadable data", ")\n"});
    }
    // With room left, inflate has taken every input byte it could: more must come.
    if (z.avail_out > 0 && z.avail_in == 0 && at_end) {
      return concat({"file ", in_quotes(name), " : truncated gzip stream\n"});
    }
  }
}

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// The value of one "Name:  N kB" line of /proc/meminfo, in bytes.
std::optional<std::size_t> meminfo_bytes(const char* text, const char* field) {
  const char* at = std::strstr(text, field);
  if (at == nullptr) return std::nullopt;
  const unsigned long long kib = std::strtoull(at + std::strlen(field), nullptr, 10);
  return kib > SIZE_MAX / 1024 ? SIZE_MAX : static_cast<std::size_t>(kib) * 1024;
}

}  // namespace

std::size_t memory_left_for_input() {
  std::optional<std::size_t> total;
  std::optional<std::size_t> available;
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got > 0) {
      text[got] = '\0';
      total = meminfo_bytes(text, "MemTotal:");
      available = meminfo_bytes(text, "MemAvailable:");
    }
  }
  if (!total || !available) return SIZE_MAX;  // the system does not say
  const std::size_t reserve = *total / 8;
  return *available > reserve ? *available - reserve : 0;
}

void input_bytes::clear() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = released_ = 0;
}

bool input_bytes::reserve_more(std::size_t extra) {
  const std::size_t page = page_size();
  if (extra > SIZE_MAX - size_ - page) return false;
  const std::size_t need = size_ + extra;
  if (need <= capacity_) return true;
  // Doubling costs only address space: pages are mapped when first written.
  std::size_t want = std::max(need, capacity_ <= SIZE_MAX / 2 ? capacity_ * 2 : need);
  // The bytes after size_ are the ones still to be written, so still to be taken from the
  // memory left. Half of it at a time: the next growth asks again, as others use memory too.
  const std::size_t left = memory_left_ != nullptr ? memory_left_() : SIZE_MAX;
  if (extra > left) return false;
  want = std::min(want, std::max(need, size_ + left / 2));
  want = (want + page - 1) / page * page;
  auto map = [&](std::size_t bytes) {
    return data_ == nullptr
               ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
               : mremap(data_, capacity_, bytes, MREMAP_MAYMOVE);
  };
  void* grown = map(want);
  // Under an address-space cap, less may still fit: halve the growth down to what is needed.
  while (grown == MAP_FAILED && want > need) {
    want = std::max(need, size_ + (want - size_) / 2);
    want = (want + page - 1) / page * page;
    grown = map(want);
  }
  if (grown == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = want;
  return true;
}

void input_bytes::release_before(std::size_t offset) {
  const std::size_t end = std::min(offset, size_) / page_size() * page_size();
  if (end <= released_) return;
  madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

descriptor_source::descriptor_source(int fd) : fd_(fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    hint_ = static_cast<std::size_t>(st.st_size);
  }
}

ssize_t descriptor_source::read(void* buffer, std::size_t n) {
  return ::read(fd_, buffer, std::min<std::size_t>(n, SSIZE_MAX));
}

ssize_t memory_source::read(void* buffer, std::size_t n) {
  const std::size_t k = std::min(n, size_ - pos_);
  if (k > 0) std::memcpy(buffer, data_ + pos_, k);
  pos_ += k;
  return static_cast<ssize_t>(k);
}

std::optional<std::string> read_whole_input(byte_source& source, const std::string& name,
                                            input_bytes& out) {
  out.clear();
  // The two magic bytes decide; a pipe may hand them over one at a time.
  uint8_t magic[2];
  std::size_t have = 0;
  while (have < 2) {
    const ssize_t got = read_some(source, magic + have, 2 - have);
    if (got < 0) return read_failure(name, errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    return read_gzip(source, name, magic, have, out);
  }
  if (have > 0) {
    if (!out.reserve_more(have)) return out_of_memory(name, 0);
    std::memcpy(out.end(), magic, have);
    out.grow(have);
  }
  return read_plain(source, name, out);
}

int input_problem(const std::string& name) {
  if (name == kStandardInputName) return 0;
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return access(name.c_str(), R_OK) == 0 ? 0 : errno;
  const int fd = open_input(name);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

bool same_stream(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& name, struct stat& st) {
    return name == kStandardInputName ? fstat(STDIN_FILENO, &st) == 0
                                      : stat(name.c_str(), &st) == 0;
  };
  struct stat sa {};
  struct stat sb {};
  if (!identify(a, sa) || !identify(b, sb) || S_ISREG(sa.st_mode)) return false;
  return same_file(sa, sb);
}

int open_input(const std::string& name) {
  const int fd = name == kStandardInputName ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                            : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace velk
