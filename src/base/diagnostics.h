// The one place that prints diagnostics and ends the process.
//
// Four message shapes go to standard error: warnings, errors, allocation errors and the
// command-line error block (message plus usage screen). Every function that ends the
// process may be called from any thread: the first caller prints, flushes every stream,
// removes the unfinished output files and ends the process with the status; a second thread
// that fails at the same time waits. With -q (gv_quiet) warnings and progress are not
// printed; errors always are, each on a line of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// Exit status of every error (a normal run, -h and -v end with 0).
inline constexpr int kErrorStatus = 1;

// `text` with every byte outside printable ASCII (0x20 to 0x7E) written as \xHH (two
// uppercase hexadecimal digits), so that input text never reaches the terminal raw: a NUL
// cannot cut a message short, an ESC cannot drive the terminal. Every message that quotes
// input (file names, record names, arguments, bytes of a file) passes it through this.
std::string printable(std::string_view text);

// printable(text) between double quotes, the way messages quote names.
std::string in_quotes(std::string_view text);

// The pieces one after the other (messages built from several parts).
std::string concat(std::initializer_list<std::string_view> pieces);

// Flushes every output stream, removes the unfinished output files and ends the process with
// `status` at once.
[[noreturn]] void end_process(int status);

// Progress text on standard error (dots, stage messages), unless -q; remembers whether the
// line was left open so that an error starts on a line of its own.
void progress_text(std::string_view text);

// Forgets that a line of progress is open, as at the start of a process (tests that run
// one after another in one process).
void reset_progress_line();

// A temporary file that an output is written to until the run has succeeded (the -o file,
// the dot plot: as many as there are). While registered, an ending error and SIGINT,
// SIGTERM, SIGHUP or SIGPIPE remove it; the signals then end the process as they would
// have. Main thread only; `path` is copied. Returns the number to forget it by, or -1 when
// no memory is left to keep it.
int register_unfinished_output(const char* path);
// Called once the file numbered `id` has been renamed into place (or removed): nothing left
// to remove. -1 is ignored.
void forget_unfinished_output(int id);

// "* Warning : \"text\"" followed by " \n" as a separate write; the run goes on. The text
// is shown printable.
void warning(std::string_view text);

// "* Warning : " followed by the formatted text as it is; the run goes on. Input text among
// the arguments goes through printable() first.
void warning_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Error : " followed by the formatted text; ends the process with status 1.
[[noreturn]] void error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Error : " + text (shown printable), then " \n" as a second write (statistics and
// tree-depth errors).
[[noreturn]] void error_block(std::string_view text);

// "* Error : out of memory (allocating \"variable\")" and what to change.
[[noreturn]] void allocation_error(std::string_view variable);

// "* Error : cannot start a search thread" with the cause and what to change.
[[noreturn]] void thread_creation_error();

// "** ERROR:\n  " + pieces (each shown printable) + "\n", then the usage screen (with the
// current parameter values).
[[noreturn]] void command_line_error(std::initializer_list<std::string_view> pieces);
[[noreturn]] void report_command_line_error(const std::vector<std::string>& pieces);

// The usage screen printer, installed by the command-line module.
using usage_printer = void (*)(FILE* stream);
void set_usage_printer(usage_printer printer);

// Resizes a vector, reporting a failed allocation with its variable name.
template <class T, class A>
void checked_resize(std::vector<T, A>& v, std::size_t n, std::string_view variable) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    allocation_error(variable);
  } catch (const std::length_error&) {
    allocation_error(variable);
  }
}

template <class T, class A>
void checked_assign(std::vector<T, A>& v, std::size_t n, const T& value,
                    std::string_view variable) {
  try {
    v.assign(n, value);
  } catch (const std::bad_alloc&) {
    allocation_error(variable);
  } catch (const std::length_error&) {
    allocation_error(variable);
  }
}

// Allocates one object with `new`, reporting a failure with the variable name.
template <class T, class... Args>
T* checked_new(std::string_view variable, Args&&... args) {
  T* p = new (std::nothrow) T{std::forward<Args>(args)...};
  if (p == nullptr) allocation_error(variable);
  return p;
}

}  // namespace velk
