#include "sequence/fasta.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

constexpr std::size_t kMaxNameLength = 1024;
// The stored part of the text is given back in steps of this many bytes.
constexpr std::size_t kReleaseStep = std::size_t{16} << 20;

bool is_header_char(int c) { return c == '>' || c == '#' || c == ':'; }
bool is_line_end(int c) { return c == '\n' || c == '\r'; }

struct first_pass_result {
  int64_t letters = 0;
  int64_t headers = 0;
};

// Validates the bytes and counts letters and header lines; reports each distinct invalid
// byte once. Returns the error message of a misplaced header character.
std::optional<std::string> validate(const uint8_t* bytes, std::size_t size,
                                    const std::string& filename, fasta_warning_sink warn,
                                    first_pass_result& r) {
  int64_t line = 1;
  int64_t column = 1;
  bool reported[256] = {};
  for (std::size_t i = 0; i < size; ++i) {
    const int c = bytes[i];
    if (is_line_end(c)) {
      ++line;
      column = 1;
    } else if (c == '\t' || c == ' ') {
      ++column;
    } else if (is_header_char(c)) {
      if (column != 1) {
        char where[96];
        std::snprintf(where, sizeof where, " : invalid header char '%c' on line %ld, column %ld\n",
                      c, static_cast<long>(line), static_cast<long>(column));
        return concat({"file ", in_quotes(filename), where});
      }
      while (i + 1 < size && !is_line_end(bytes[i + 1])) ++i;
      ++i;  // the line end, if any, belongs to the header line
      ++r.headers;
      ++line;
    } else if (letter_code[c] >= 0) {
      ++r.letters;
      ++column;
    } else {
      if (!reported[c]) {
        reported[c] = true;
        char what[160];
        std::snprintf(what, sizeof what,
                      " : invalid character '%s' (\"0x%02X\") on line %ld, column %ld (ignored "
                      "and not reported anymore on this file)\n",
                      printable(std::string(1, static_cast<char>(c))).c_str(), c,
                      static_cast<long>(line), static_cast<long>(column));
        if (warn != nullptr) warn(concat({"file ", in_quotes(filename), what}));
      }
      ++column;
    }
  }
  return std::nullopt;
}

// The name of a record from the rest of its header line: spaces and tabs become '_', a NUL
// is written as the four characters \x00 so that no C-string output cuts the name there.
// `id_length` receives the length of the id, the part of the name before the first space
// or tab.
std::string header_name(const uint8_t* bytes, std::size_t size, std::size_t& i,
                        std::size_t& id_length) {
  std::string name;
  std::size_t taken = 0;
  id_length = std::string::npos;
  for (; i < size && !is_line_end(bytes[i]); ++i) {
    if (taken == kMaxNameLength) continue;
    ++taken;
    const char c = static_cast<char>(bytes[i]);
    if (c == ' ' || c == '\t') {
      if (id_length == std::string::npos) id_length = name.size();
      name.push_back('_');
    } else if (c == '\0') {
      name.append("\\x00");
    } else {
      name.push_back(c);
    }
  }
  if (id_length == std::string::npos) id_length = name.size();
  return name;
}

std::string out_of_memory(const std::string& filename) {
  return concat({"unable to read ", in_quotes(filename), ": out of memory for its sequences \n"});
}

void print_warning(const std::string& text) { warning_printf("%s", text.c_str()); }

}  // namespace

std::optional<std::string> parse_fasta(const uint8_t* bytes, std::size_t size,
                                       const std::string& filename, sequence_set& set,
                                       fasta_warning_sink warn, input_bytes* holder) {
  first_pass_result counts;
  if (auto error = validate(bytes, size, filename, warn, counts)) return error;
  if (counts.letters == 0) return concat({"empty file ", in_quotes(filename), "\n"});

  set.filename = filename;
  set.size = counts.letters;
  set.chunkname.clear();
  set.chunkid_length.clear();
  set.chunksize.clear();
  set.chunkstart.clear();
  try {
    // Reserved, not resized: the pages of the codes are touched only as they are stored,
    // while the text already stored is given back.
    set.data.clear();
    set.data.reserve(static_cast<std::size_t>(counts.letters));
    // One more slot than headers: letters before the first header form a chunk too.
    set.chunkname.reserve(counts.headers + 1);
    set.chunkid_length.reserve(counts.headers + 1);
    set.chunksize.reserve(counts.headers + 1);
    set.chunkstart.reserve(counts.headers + 1);
  } catch (const std::bad_alloc&) {
    return out_of_memory(filename);
  }

  int64_t p = 0;  // next storage position
  int64_t s = 0;  // start of the open chunk
  bool open = false;
  int window = 0;  // bases entered into the triplet window since the last header
  int b1 = 0, b2 = 0;
  auto close_open_chunk = [&] {
    if (p > s) {
      set.chunksize.back() = p - s;
    } else {  // a header without letters: drop its empty chunk, and say so
      if (warn != nullptr) {
        warn(concat({"file ", in_quotes(filename), " : record ", in_quotes(set.chunkname.back()),
                     " has no sequence : dropped, not counted as a record \n"}));
      }
      set.chunkname.pop_back();
      set.chunkid_length.pop_back();
      set.chunksize.pop_back();
      set.chunkstart.pop_back();
    }
  };
  auto open_chunk = [&](std::string name, std::size_t id_length) {
    set.chunkname.push_back(std::move(name));
    set.chunkid_length.push_back(id_length);
    set.chunksize.push_back(0);
    set.chunkstart.push_back(p);
    s = p;
    open = true;
  };

  std::size_t released = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (holder != nullptr && i - released >= kReleaseStep) {
      holder->release_before(i);
      released = i;
    }
    const int c = bytes[i];
    if (is_header_char(c)) {
      if (open) {
        close_open_chunk();
      } else if (p > 0) {
        // Letters before the first header keep a chunk of their own, named after the file.
        set.chunkname.push_back(filename);
        set.chunkid_length.push_back(filename.size());
        set.chunksize.push_back(p);
        set.chunkstart.push_back(0);
      }
      ++i;
      std::size_t id_length = 0;
      std::string name = header_name(bytes, size, i, id_length);
      open_chunk(std::move(name), id_length);
      window = 0;
      continue;
    }
    const int code = letter_code[c];
    if (code < 0) continue;
    set.data.push_back(static_cast<uint8_t>(code));
    ++p;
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
    set.chunkid_length.assign(1, filename.size());
    set.chunksize.assign(1, set.size);
    set.chunkstart.assign(1, 0);
  }
  set.nbchunks = static_cast<int64_t>(set.chunksize.size());
  return std::nullopt;
}

int CreateData(int fd, const std::string& filename, sequence_set& set) {
  input_bytes bytes;
  descriptor_source source(fd);
  if (auto error = read_whole_input(source, filename, bytes)) error_printf("%s", error->c_str());
  auto error = parse_fasta(bytes.data(), bytes.size(), filename, set, print_warning, &bytes);
  if (error) error_printf("%s", error->c_str());
  return 0;
}

int CreateData(const std::string& filename, sequence_set& set) {
  const int fd = open_input(filename);
  if (fd < 0) {
    error_printf("unable to open %s: %s \n", in_quotes(filename).c_str(), std::strerror(errno));
  }
  CreateData(fd, filename, set);
  close(fd);
  return 0;
}

}  // namespace velk
