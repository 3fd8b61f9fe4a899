#include "base/diagnostics.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/parameters.h"

namespace velk {
namespace {

// Held while a message or progress text is written; the thread that ends the process takes
// it for good, so that no other thread's message, warning or dot follows its error and no
// second failing thread exits with another status.
std::mutex& exit_lock() {
  static std::mutex m;
  return m;
}

usage_printer g_usage = nullptr;

// Whether the last progress text left its line without a line feed (dots do).
std::atomic<bool> g_line_open{false};

// The unfinished output files, newest first. The signal handler walks the list, so a node
// is complete before it is linked in, its path never changes, and it stays in the list for
// good (forgotten nodes only clear their flag): the handler never meets a half-built or
// freed node.
struct unfinished_file {
  std::atomic<bool> live{true};
  int id = 0;
  unfinished_file* next = nullptr;
  char* path = nullptr;
};
std::atomic<unfinished_file*> g_unfinished{nullptr};
int g_unfinished_count = 0;
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unfinished_file*>::is_always_lock_free);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Async-signal-safe: atomic loads and exchanges, and unlink.
void remove_unfinished() {
  for (unfinished_file* f = g_unfinished.load(); f != nullptr; f = f->next) {
    if (f->live.exchange(false)) unlink(f->path);
  }
}

// SA_RESETHAND has put the default action back; the raised signal is delivered when the
// handler returns, so the process ends the way it would have without the handler.
void on_cleanup_signal(int sig) {
  remove_unfinished();
  raise(sig);
}

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = on_cleanup_signal;
    act.sa_flags = SA_RESETHAND;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

void write(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// Takes the exit lock and ends a line of progress dots, so the error has a line of its own.
void begin_error() {
  exit_lock().lock();
  if (g_line_open.exchange(false)) write("\n");
}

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
  remove_unfinished();
  std::_Exit(status);
}

void reset_progress_line() { g_line_open = false; }

void progress_text(std::string_view text) {
  if (params().gv_quiet || text.empty()) return;
  const std::lock_guard<std::mutex> hold(exit_lock());
  write(text);
  std::fflush(nullptr);
  g_line_open = text.back() != '\n';
}

int register_unfinished_output(const char* path) {
  // Both stay reachable from g_unfinished to the end.
  auto* f = new (std::nothrow) unfinished_file;
  if (f == nullptr) return -1;
  f->path = strdup(path);
  if (f->path == nullptr) {
    delete f;
    return -1;
  }
  install_cleanup_handlers();
  f->id = g_unfinished_count++;
  f->next = g_unfinished.load();
  g_unfinished.store(f);
  return f->id;
}

void forget_unfinished_output(int id) {
  for (unfinished_file* f = g_unfinished.load(); f != nullptr; f = f->next) {
    if (f->id == id) f->live = false;
  }
}

void warning(std::string_view text) {
  if (params().gv_quiet) return;
  const std::lock_guard<std::mutex> hold(exit_lock());
  write("* Warning : \"");
  write(printable(text));
  write("\"");
  write(" \n");
  g_line_open = false;
}

void warning_printf(const char* format, ...) {
  if (params().gv_quiet) return;
  const std::lock_guard<std::mutex> hold(exit_lock());
  write("* Warning : ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  g_line_open = false;
}

void error_printf(const char* format, ...) {
  begin_error();
  write("* Error : ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  end_process(kErrorStatus);
}

void error_block(std::string_view text) {
  begin_error();
  write("* Error : ");
  write(printable(text));
  write(" \n");
  end_process(kErrorStatus);
}

// The user is told what ran out and what to change.
void allocation_error(std::string_view variable) {
  begin_error();
  write("* Error : out of memory (allocating \"");
  write(variable);
  write("\"): give smaller inputs, heavier seeds (-p) or fewer threads (-P)\n");
  end_process(kErrorStatus);
}

void thread_creation_error() {
  begin_error();
  write(
      "* Error : cannot start a search thread: the process ran out of threads or memory; give "
      "fewer threads (-P)\n");
  end_process(kErrorStatus);
}

namespace {

template <class Pieces>
[[noreturn]] void error_block_with_usage(const Pieces& pieces) {
  begin_error();
  write("** ERROR:\n  ");
  for (std::string_view p : pieces) write(printable(p));
  write("\n");
  if (g_usage != nullptr) g_usage(stderr);
  end_process(kErrorStatus);
}

}  // namespace

void command_line_error(std::initializer_list<std::string_view> pieces) {
  error_block_with_usage(pieces);
}

void report_command_line_error(const std::vector<std::string>& pieces) {
  error_block_with_usage(pieces);
}

void set_usage_printer(usage_printer printer) { g_usage = printer; }

}  // namespace velk
