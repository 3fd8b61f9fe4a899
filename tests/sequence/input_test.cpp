#include "sequence/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velk {
namespace {

using velk_test::write_temp_file;

std::string as_string(const input_bytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A gzip member of `text`, made with zlib as gzip(1) would make it.
std::string gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Hands its bytes over a few at a time, as a pipe may, and can fail after some bytes.
class trickle_source : public byte_source {
 public:
  trickle_source(std::string bytes, std::size_t step, std::size_t fail_at = std::string::npos)
      : bytes_(std::move(bytes)), step_(step), fail_at_(fail_at) {}
  ssize_t read(void* buffer, std::size_t n) override {
    if (pos_ >= fail_at_) {
      errno = EIO;
      return -1;
    }
    const std::size_t k = std::min({n, step_, bytes_.size() - pos_});
    std::copy(bytes_.data() + pos_, bytes_.data() + pos_ + k, static_cast<char*>(buffer));
    pos_ += k;
    return static_cast<ssize_t>(k);
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
};

// Some FASTA text, long enough to need several blocks of the reader.
std::string sample_text(std::size_t records) {
  std::string s;
  for (std::size_t r = 0; r < records; ++r) {
    s += ">record" + std::to_string(r) + " some words\n";
    for (int line = 0; line < 40; ++line)
      s += "ACGTTGCAAGGCTTACGATCGATCGGATCCTAGGCTAGCTAGCATCGACTAGCATCAG\n";
  }
  return s;
}

struct source_case {
  const char* title;
  std::string bytes;  // what the source gives
  std::size_t step;   // bytes per read
  std::size_t hint;   // what the source claims beforehand
  std::string expected;
};

TEST(ReadWholeInput, GivesEveryByteOnceWhateverTheSourceAndItsHint) {
  const std::string text = sample_text(300);  // about 750 kB
  const std::string member1 = gzip(text.substr(0, 1000));
  const std::string member2 = gzip(text.substr(1000));
  const std::vector<source_case> cases = {
      {"file", text, text.size(), text.size(), text},
      {"pipe_byte_by_byte", text.substr(0, 5000), 1, 0, text.substr(0, 5000)},
      {"pipe_in_pieces", text, 4096, 0, text},
      // A file that grew after its size was taken, and one that shrank: the hint only sizes
      // the first block; what is read is what counts.
      {"grown_after_stat", text, 65536, 100, text},
      {"shrunk_after_stat", text.substr(0, 300), 65536, text.size(), text.substr(0, 300)},
      {"empty", "", 1, 0, ""},
      {"one_magic_byte_only", "\x1f", 1, 0, "\x1f"},
      {"gzip", gzip(text), 1 << 20, 0, text},
      {"gzip_split_magic", gzip(text), 1, 0, text},
      {"gzip_concatenated", member1 + member2, 7777, 0, text},
      {"gzip_of_nothing", gzip(""), 100, 0, ""},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.title);
    trickle_source plain(c.bytes, c.step);
    struct hinted : byte_source {
      byte_source& inner;
      std::size_t hint;
      hinted(byte_source& i, std::size_t h) : inner(i), hint(h) {}
      ssize_t read(void* b, std::size_t n) override { return inner.read(b, n); }
      std::size_t size_hint() const override { return hint; }
    } source(plain, c.hint);
    input_bytes out;
    const auto error = read_whole_input(source, "in.fa", out);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(out.size(), c.expected.size());
    EXPECT_TRUE(as_string(out) == c.expected);
  }
}

TEST(ReadWholeInput, ReportsBrokenStreamsNamingTheFile) {
  const std::string text = sample_text(20);
  const std::string gz = gzip(text);
  std::string corrupt = gz;
  corrupt[gz.size() / 2] ^= 0x55;
  corrupt[gz.size() / 2 + 1] ^= 0x55;
  struct error_case {
    const char* title;
    std::string bytes;
    std::size_t fail_at;
    std::string message_start;
  };
  const std::vector<error_case> cases = {
      {"truncated", gz.substr(0, gz.size() / 2), std::string::npos,
       "file \"in\\x1B.fa\" : truncated gzip stream\n"},
      {"truncated_in_trailer", gz.substr(0, gz.size() - 3), std::string::npos,
       "file \"in\\x1B.fa\" : truncated gzip stream\n"},
      {"only_the_magic", gz.substr(0, 2), std::string::npos,
       "file \"in\\x1B.fa\" : truncated gzip stream\n"},
      {"corrupt", corrupt, std::string::npos, "file \"in\\x1B.fa\" : corrupt gzip stream ("},
      {"garbage_after_member", gz + "trailing", std::string::npos,
       "file \"in\\x1B.fa\" : corrupt gzip stream ("},
      {"read_error", text, 100, "unable to read \"in\\x1B.fa\": Input/output error \n"},
      {"read_error_in_gzip", gz, 50, "unable to read \"in\\x1B.fa\": Input/output error \n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.title);
    trickle_source source(c.bytes, 10, c.fail_at);
    input_bytes out;
    const auto error = read_whole_input(source, "in\x1b.fa", out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->substr(0, c.message_start.size()), c.message_start) << *error;
    EXPECT_EQ(error->back(), '\n');
  }
}

TEST(ReadWholeInput, AFileThatChangesAfterOpeningIsReadAsItIsWhenRead) {
  // Size taken when the source is made; then the file grows, or shrinks, before the reading.
  const std::string text = sample_text(50);
  struct change_case {
    const char* title;
    std::size_t before;
    std::size_t after;
  };
  for (const change_case& c :
       {change_case{"grows", 1000, text.size()}, change_case{"shrinks", text.size(), 1000},
        change_case{"empties", text.size(), 0}}) {
    SCOPED_TRACE(c.title);
    const std::string path = write_temp_file(text.substr(0, c.before));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    descriptor_source source(fd);
    EXPECT_EQ(source.size_hint(), c.before);
    if (c.after > c.before) {
      const int w = open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(write(w, text.data() + c.before, c.after - c.before),
                static_cast<ssize_t>(c.after - c.before));
      close(w);
    } else {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.after)), 0);
    }
    input_bytes out;
    EXPECT_FALSE(read_whole_input(source, path, out));
    EXPECT_TRUE(as_string(out) == text.substr(0, c.after));
    close(fd);
  }
}

// Gives `byte` again and again up to `length` bytes, with `hint` claimed beforehand; counts
// what it gave. A long enough length stands for /dev/zero.
class repeat_source : public byte_source {
 public:
  repeat_source(char byte, std::size_t length, std::size_t hint = 0)
      : byte_(byte), length_(length), hint_(hint) {}
  ssize_t read(void* buffer, std::size_t n) override {
    const std::size_t k = std::min(n, length_ - given_);
    std::fill_n(static_cast<char*>(buffer), k, byte_);
    given_ += k;
    return static_cast<ssize_t>(k);
  }
  std::size_t size_hint() const override { return hint_; }
  std::size_t given() const { return given_; }

 private:
  char byte_;
  std::size_t length_;
  std::size_t hint_;
  std::size_t given_ = 0;
};

// A system with kBudget bytes of memory for the block under test: what the block has written
// is no longer left, as on a real system.
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBudget = 64 * kMiB;
const input_bytes* g_block = nullptr;
std::size_t fake_memory_left() {
  const std::size_t held = g_block != nullptr ? g_block->size() : 0;
  return held < kBudget ? kBudget - held : 0;
}

TEST(ReadWholeInput, AnEndlessInputStopsWithAnErrorWhenMemoryRunsOut) {
  struct endless_case {
    const char* title;
    std::unique_ptr<byte_source> source;
  };
  // Far more than the budget; the lengths only keep a broken bound from running forever.
  std::vector<endless_case> cases;
  cases.push_back({"zeros_without_line_end", std::make_unique<repeat_source>('\0', 1024 * kMiB)});
  cases.push_back(
      {"a_line_of_letters_without_end", std::make_unique<repeat_source>('A', 1024 * kMiB)});
  cases.push_back({"a_file_growing_after_its_size_was_taken",
                   std::make_unique<repeat_source>('A', 1024 * kMiB, kMiB)});
  static const std::string packed = gzip(std::string(128 * kMiB, '\0'));
  cases.push_back({"gzip_of_zeros", std::make_unique<trickle_source>(packed, 65536)});
  for (endless_case& c : cases) {
    SCOPED_TRACE(c.title);
    input_bytes out(fake_memory_left);
    g_block = &out;
    const auto error = read_whole_input(*c.source, "/dev/zero", out);
    g_block = nullptr;
    ASSERT_TRUE(error);
    const std::string start = "unable to read \"/dev/zero\": out of memory after ";
    ASSERT_EQ(error->substr(0, start.size()), start) << *error;
    const std::size_t read = std::stoull(error->substr(start.size()));
    EXPECT_EQ(*error, start + std::to_string(read) + " bytes \n");
    EXPECT_EQ(read, out.size());
    EXPECT_LE(read, kBudget);
    EXPECT_GE(read, kBudget - 2 * kMiB);  // memory ran out, not something else
  }
}

TEST(ReadWholeInput, AnInputThatFitsTheMemoryLeftIsReadWholeAndOneThatCannotIsRefusedAtOnce) {
  // Doubling the block from 32 MiB would ask for more than is left; smaller steps fit.
  for (const std::size_t hint : {std::size_t{0}, 56 * kMiB}) {
    repeat_source source('A', 56 * kMiB, hint);
    input_bytes out(fake_memory_left);
    g_block = &out;
    const auto error = read_whole_input(source, "in.fa", out);
    g_block = nullptr;
    EXPECT_FALSE(error) << hint << " " << *error;
    EXPECT_EQ(out.size(), 56 * kMiB) << hint;
  }
  // A regular file larger than the memory left: refused before its bytes are read.
  repeat_source big('A', 100 * kMiB, 100 * kMiB);
  input_bytes out(fake_memory_left);
  g_block = &out;
  const auto error = read_whole_input(big, "big.fa", out);
  g_block = nullptr;
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "unable to read \"big.fa\": out of memory after 2 bytes \n");
  EXPECT_EQ(big.given(), 2u);  // the two bytes that tell gzip from plain text
}

TEST(MemoryLeftForInput, IsLessThanTheMachinesMemory) {
  const std::size_t left = memory_left_for_input();
  const std::size_t total = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
                            static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(left, total - total / 8);  // an eighth is kept back for the search
}

TEST(InputProblem, GivesTheSystemsReason) {
  const std::string file = write_temp_file(">a\nAC\n");
  const std::string loop = file + ".loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  struct problem_case {
    std::string name;
    int error;
  };
  std::vector<problem_case> cases = {{file, 0},
                                     {"-", 0},
                                     {"/nonexistent/velk.fa", ENOENT},
                                     {"/tmp", EISDIR},
                                     {file + "/x", ENOTDIR},
                                     {loop, ELOOP}};
  const std::string locked = write_temp_file(">a\nAC\n");
  chmod(locked.c_str(), 0);
  // Root reads whatever the mode says.
  if (geteuid() != 0) cases.push_back({locked, EACCES});
  for (const problem_case& c : cases) EXPECT_EQ(input_problem(c.name), c.error) << c.name;
  EXPECT_EQ(open_input("/tmp"), -1);
  EXPECT_EQ(errno, EISDIR);
  unlink(loop.c_str());
}

}  // namespace
}  // namespace velk
