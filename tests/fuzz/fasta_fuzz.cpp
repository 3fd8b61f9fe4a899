// libFuzzer harness of the input reader and the FASTA parser: any bytes in (plain or
// gzip, handed over in pieces as a pipe would), either a clean error or a sequence set
// whose chunk table holds together out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sequence/fasta.h"
#include "sequence/input.h"

namespace {

// Hands the bytes over in pieces of a size taken from the input itself, and claims a
// size that may be too small or too large, like a file that changes after its size is
// taken.
class piecewise_source : public velk::byte_source {
 public:
  piecewise_source(const uint8_t* data, std::size_t size)
      : data_(data),
        size_(size),
        step_(1 + size % 13),
        hint_(size % 3 == 0 ? size / 2 : size * 2) {}
  ssize_t read(void* buffer, std::size_t n) override {
    const std::size_t k = std::min({n, step_, size_ - pos_});
    if (k > 0) std::memcpy(buffer, data_ + pos_, k);
    pos_ += k;
    return static_cast<ssize_t>(k);
  }
  std::size_t size_hint() const override { return hint_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t step_;
  std::size_t hint_;
  std::size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

void check_message(const std::string& m) {
  check(!m.empty() && m.back() == '\n');
  for (std::size_t i = 0; i + 1 < m.size(); ++i) {
    const auto c = static_cast<unsigned char>(m[i]);
    check(c >= 0x20 && c < 0x7f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string name = "fuzz\x1b.fa";
  piecewise_source source(data, size);
  velk::input_bytes bytes;
  if (const auto error = velk::read_whole_input(source, name, bytes)) {
    check_message(*error);
    return 0;
  }
  velk::sequence_set set;
  if (const auto error =
          velk::parse_fasta(bytes.data(), bytes.size(), name, set, nullptr, &bytes)) {
    check_message(*error);
    return 0;
  }
  check(set.size > 0 && static_cast<int64_t>(set.data.size()) == set.size);
  check(set.nbchunks >= 1 && static_cast<int64_t>(set.chunksize.size()) == set.nbchunks);
  check(set.chunkname.size() == set.chunksize.size() &&
        set.chunkstart.size() == set.chunksize.size());
  int64_t next = 0;
  for (int64_t i = 0; i < set.nbchunks; ++i) {
    check(set.chunkstart[i] == next && set.chunksize[i] >= 1);
    check(set.chunkname[i].find('\0') == std::string::npos);
    next += set.chunksize[i];
  }
  check(next == set.size);
  for (const uint8_t code : set.data) check(code < 32);
  int64_t bases = 0;
  for (const int64_t b : set.base_count) bases += b;
  check(bases <= set.size);
  return 0;
}
