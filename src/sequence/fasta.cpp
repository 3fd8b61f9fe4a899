#include "sequence/fasta.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/diagnostics.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

constexpr std::size_t kMaxNameLength = 1024;
constexpr std::size_t kReadBlock = 1 << 20;

bool is_header_char(int c) { return c == '>' || c == '#' || c == ':'; }

// Buffered byte reader over a FILE; reports a read failure like an open failure.
class byte_reader {
 public:
  byte_reader(FILE* f, const std::string& name) : file_(f), name_(name), buffer_(kReadBlock) {}

  // The next byte, or -1 at the end of the file.
  int next() {
    if (pos_ == len_) {
      len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      pos_ = 0;
      if (len_ == 0) {
        if (std::ferror(file_)) {
          error_printf("unable to open \"%s\": errno = %d \n", name_.c_str(), errno);
        }
        return -1;
      }
    }
    return buffer_[pos_++];
  }

  void rewind() {
    std::rewind(file_);
    pos_ = len_ = 0;
  }

 private:
  FILE* file_;
  const std::string& name_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

struct first_pass_result {
  int64_t letters = 0;
  int64_t headers = 0;
};

first_pass_result validate(byte_reader& in, const std::string& filename) {
  first_pass_result r;
  int64_t line = 1;
  int64_t column = 1;
  bool reported[256] = {};
  for (int c = in.next(); c != -1; c = in.next()) {
    if (c == '\n' || c == '\r') {
      ++line;
      column = 1;
    } else if (c == '\t' || c == ' ') {
      ++column;
    } else if (is_header_char(c)) {
      if (column != 1) {
        error_printf("file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                     filename.c_str(), c, line, column);
      }
      int d;
      do d = in.next();
      while (d != -1 && d != '\n' && d != '\r');
      ++r.headers;
      ++line;
    } else if (letter_code[c] >= 0) {
      ++r.letters;
      ++column;
    } else {
      if (!reported[c]) {
        reported[c] = true;
        warning_printf(
            "file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld (ignored "
            "and not reported anymore on this file)\n",
            filename.c_str(), c, c, line, column);
      }
      ++column;
    }
  }
  return r;
}

}  // namespace

int CreateData(const std::string& filename, sequence_set& set) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filename.c_str(), "rb"), &std::fclose);
  if (!file) error_printf("unable to open \"%s\": errno = %d \n", filename.c_str(), errno);
  byte_reader in(file.get(), filename);

  const first_pass_result counts = validate(in, filename);
  if (counts.letters == 0) error_printf("empty file \"%s\"\n", filename.c_str());

  set.filename = filename;
  set.size = counts.letters;
  checked_resize(set.data, static_cast<std::size_t>(counts.letters), "data", "CreateData");
  set.chunkname.clear();
  set.chunksize.clear();
  set.chunkstart.clear();
  try {
    // One more slot than headers: letters before the first header form a chunk too.
    set.chunkname.reserve(counts.headers + 1);
    set.chunksize.reserve(counts.headers + 1);
    set.chunkstart.reserve(counts.headers + 1);
  } catch (const std::bad_alloc&) {
    allocation_error("chunkname", "CreateData");
  }

  in.rewind();
  int64_t p = 0;  // next storage position
  int64_t s = 0;  // start of the open chunk
  bool open = false;
  int window = 0;  // bases entered into the triplet window since the last header
  int b1 = 0, b2 = 0;
  auto close_open_chunk = [&] {
    if (p > s) {
      set.chunksize.back() = p - s;
    } else {  // a header without letters: drop its empty chunk
      set.chunkname.pop_back();
      set.chunksize.pop_back();
      set.chunkstart.pop_back();
    }
  };
  auto open_chunk = [&](std::string name) {
    set.chunkname.push_back(std::move(name));
    set.chunksize.push_back(0);
    set.chunkstart.push_back(p);
    s = p;
    open = true;
  };

  for (int c = in.next(); c != -1; c = in.next()) {
    if (is_header_char(c)) {
      if (open) {
        close_open_chunk();
      } else if (p > 0) {
        // Letters before the first header keep a chunk of their own, named after the file.
        set.chunkname.push_back(filename);
        set.chunksize.push_back(p);
        set.chunkstart.push_back(0);
      }
      std::string name;
      int d = in.next();
      for (; d != -1 && d != '\n' && d != '\r'; d = in.next()) {
        if (name.size() < kMaxNameLength) name.push_back(d == ' ' || d == '\t' ? '_' : char(d));
      }
      open_chunk(std::move(name));
      window = 0;
      continue;
    }
    const int code = letter_code[c];
    if (code < 0) continue;
    set.data[p++] = static_cast<uint8_t>(code);
    const int letter = code & 15;
    if (letter > 3 && letter != 7) continue;  // ambiguous: stored, not counted
    const int b = code_base[code];
    ++set.base_count[b];
    if (window >= 2)
      ++set.triplet_count[triplet_code(b1, b2, b)];
    else
      ++window;
    b1 = b2;
    b2 = b;
  }
  if (open) close_open_chunk();
  if (set.chunksize.empty()) {  // no header at all: the file is one chunk
    set.chunkname.assign(1, filename);
    set.chunksize.assign(1, set.size);
    set.chunkstart.assign(1, 0);
  }
  set.nbchunks = static_cast<int64_t>(set.chunksize.size());
  return 0;
}

}  // namespace velk
