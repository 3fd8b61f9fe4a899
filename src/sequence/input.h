// Reading one input whole: every byte of a file, pipe, FIFO or standard input is read once
// into memory, so that the same bytes give the same result however they arrive and a file
// that changes while velk runs cannot change what is parsed. gzip streams (found by their
// magic bytes, concatenated members allowed) are decompressed on the way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// The name that stands for standard input on the command line.
inline constexpr const char* kStandardInputName = "-";

// The bytes of memory that reading may still take: what the system has available (free
// memory and the cache it can drop) less a reserve of an eighth of its memory kept for the
// search; the largest size_t when the system does not say.
std::size_t memory_left_for_input();

// One growing block of bytes, mapped from the system rather than taken from the heap:
// growing it moves pages instead of copying them, the slack beyond `size` is never
// touched (so never resident), and the part already parsed can be given back while the
// rest is still being read (release_before).
//
// The system maps far more than it has and gives the pages only as they are written, so a
// mapping that succeeds is no sign that the memory is there: an endless input (/dev/zero)
// would take all memory. The block therefore grows only into the memory that `memory_left`
// (asked at each growth; null: no bound) says is left, by at most half of it at a time, and
// fails to grow once too little is left.
class input_bytes {
 public:
  using memory_probe = std::size_t (*)();
  explicit input_bytes(memory_probe memory_left = memory_left_for_input)
      : memory_left_(memory_left) {}
  input_bytes(const input_bytes&) = delete;
  input_bytes& operator=(const input_bytes&) = delete;
  ~input_bytes() { clear(); }

  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  void clear();

  // Room for at least `extra` more bytes after `size`; false when memory ran out.
  bool reserve_more(std::size_t extra);
  uint8_t* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  void grow(std::size_t n) { size_ += n; }

  // Gives the memory of the whole pages before `offset` back to the system. Those bytes
  // must not be read again: they read as zeros afterwards.
  void release_before(std::size_t offset);

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // mapped bytes, a whole number of pages
  std::size_t released_ = 0;  // bytes at the start already given back
  memory_probe memory_left_;
};

// Where the bytes come from. A read returns the count read (0 at the end) or -1 with errno.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual ssize_t read(void* buffer, std::size_t n) = 0;
  // The expected number of bytes (for the first allocation only; 0 when unknown). The
  // reading never trusts it: it goes on to the real end whatever the hint said.
  virtual std::size_t size_hint() const { return 0; }
};

// A source over an open descriptor (not owned). The hint is the size of a regular file.
class descriptor_source : public byte_source {
 public:
  explicit descriptor_source(int fd);
  ssize_t read(void* buffer, std::size_t n) override;
  std::size_t size_hint() const override { return hint_; }

 private:
  int fd_;
  std::size_t hint_ = 0;
};

// A source over bytes in memory (the fuzzing harness, the tests).
class memory_source : public byte_source {
 public:
  memory_source(const uint8_t* data, std::size_t size, std::size_t hint = 0)
      : data_(data), size_(size), hint_(hint) {}
  ssize_t read(void* buffer, std::size_t n) override;
  std::size_t size_hint() const override { return hint_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t hint_;
};

// Reads everything `source` gives into `out` (replacing its contents), decompressing a
// gzip stream. Returns nothing on success, or the error message (the text that follows
// "* Error : ", with its line end) naming the file `name`.
std::optional<std::string> read_whole_input(byte_source& source, const std::string& name,
                                            input_bytes& out);

// 0 when `name` ("-": standard input) names something that can be read, else the system's
// error number (EISDIR for a directory). A regular file is opened and closed again; a pipe
// or FIFO is only checked for permission, since opening it would take part in the writer's
// hand-shake: the one open happens when it is read.
int input_problem(const std::string& name);

// True when `a` and `b` ("-": standard input) are one and the same pipe, FIFO or other
// stream that is not a regular file: it can be read only once.
bool same_stream(const std::string& a, const std::string& b);

// Opens `name` for reading ("-": a duplicate of standard input), refusing directories.
// Returns the descriptor (close-on-exec), or -1 with errno set.
int open_input(const std::string& name);

}  // namespace velk
