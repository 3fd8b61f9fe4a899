// The one place that prints diagnostics and ends the process.
//
// Four message shapes go to standard error: warnings, errors, allocation errors and the
// command-line error block (message plus usage screen). Every function that ends the
// process may be called from any thread: the first caller prints, flushes every stream and
// ends the process with the status; a second thread that fails at the same time waits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// Exit status of every error (a normal run, -h and -v end with 0).
inline constexpr int kErrorStatus = 1;

// Flushes every output stream and ends the process with `status` at once.
[[noreturn]] void end_process(int status);

// "* Warning : \"text\"" followed by " \n" as a separate write; the run goes on.
void warning(std::string_view text);

// "* Warning : " followed by the formatted text as it is; the run goes on.
void warning_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Error : " followed by the formatted text; ends the process with status 1.
[[noreturn]] void error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Error : " + text, then " \n" as a second write (statistics and tree-depth errors).
[[noreturn]] void error_block(std::string_view text);

// "* Allocation Error :\"variable\", function \"function()\"\n".
[[noreturn]] void allocation_error(std::string_view variable, std::string_view function);

// "ERROR :  cant create thread\n" and "please use mono-threaded velk\n".
[[noreturn]] void thread_creation_error();

// "** ERROR:\n  " + pieces + "\n", then the usage screen (with the current parameter values).
[[noreturn]] void command_line_error(std::initializer_list<std::string_view> pieces);

// The usage screen printer, installed by the command-line module.
using usage_printer = void (*)(FILE* stream);
void set_usage_printer(usage_printer printer);

// Resizes a vector, reporting a failed allocation with its variable and function names.
template <class T>
void checked_resize(std::vector<T>& v, std::size_t n, std::string_view variable,
                    std::string_view function) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    allocation_error(variable, function);
  } catch (const std::length_error&) {
    allocation_error(variable, function);
  }
}

template <class T>
void checked_assign(std::vector<T>& v, std::size_t n, const T& value, std::string_view variable,
                    std::string_view function) {
  try {
    v.assign(n, value);
  } catch (const std::bad_alloc&) {
    allocation_error(variable, function);
  } catch (const std::length_error&) {
    allocation_error(variable, function);
  }
}

// Allocates one object with `new`, reporting a failure with the given names.
template <class T, class... Args>
T* checked_new(std::string_view variable, std::string_view function, Args&&... args) {
  T* p = new (std::nothrow) T{std::forward<Args>(args)...};
  if (p == nullptr) allocation_error(variable, function);
  return p;
}

}  // namespace velk
