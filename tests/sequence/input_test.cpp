#include "sequence/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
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
