#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace velk {
namespace {

// Held by the thread that ends the process; never released, so that a second failing
// thread cannot interleave its message or exit with another status.
std::mutex& exit_lock() {
  static std::mutex m;
  return m;
}

usage_printer g_usage = nullptr;

void write(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(ch);
    } else {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string in_quotes(std::string_view text) { return concat({"\"", printable(text), "\""}); }

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view p : pieces) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void warning(std::string_view text) {
  write("* Warning : \"");
  write(printable(text));
  write("\"");
  write(" \n");
}

void warning_printf(const char* format, ...) {
  write("* Warning : ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void error_printf(const char* format, ...) {
  exit_lock().lock();
  write("* Error : ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  end_process(kErrorStatus);
}

void error_block(std::string_view text) {
  exit_lock().lock();
  write("* Error : ");
  write(printable(text));
  write(" \n");
  end_process(kErrorStatus);
}

void allocation_error(std::string_view variable, std::string_view function) {
  exit_lock().lock();
  write("* Allocation Error :\"");
  write(variable);
  write("\", function \"");
  write(function);
  write("()\"\n");
  end_process(kErrorStatus);
}

void thread_creation_error() {
  exit_lock().lock();
  write("ERROR :  cant create thread\n");
  write("please use mono-threaded velk\n");
  end_process(kErrorStatus);
}

void command_line_error(std::initializer_list<std::string_view> pieces) {
  exit_lock().lock();
  write("** ERROR:\n  ");
  for (std::string_view p : pieces) write(printable(p));
  write("\n");
  if (g_usage != nullptr) g_usage(stderr);
  end_process(kErrorStatus);
}

void set_usage_printer(usage_printer printer) { g_usage = printer; }

}  // namespace velk
