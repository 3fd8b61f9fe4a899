// Runs the option parser on a list of arguments, as the command line gives them (unit tests
// of the options and of the presets).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run/options.h"

namespace velk_test {

// An argv of "velk" and the arguments, alive as long as the holder.
struct argv_holder {
  std::vector<std::string> args;
  std::vector<char*> argv;
  explicit argv_holder(std::vector<std::string> a) : args(std::move(a)) {
    argv.push_back(const_cast<char*>("velk"));
    for (std::string& s : args) argv.push_back(s.data());
  }
  int argc() const { return static_cast<int>(argv.size()); }
};

// Reads every option of `args` until one does not ask to go on; returns that outcome.
inline velk::option_outcome read_all(std::vector<std::string> args) {
  argv_holder h(std::move(args));
  for (int i = 1; i < h.argc(); ++i) {
    velk::option_outcome r = velk::read_option(h.argc(), h.argv.data(), &i);
    if (r.what != velk::option_outcome::action::proceed) return r;
  }
  return {};
}

// The pieces of a message, one after the other.
inline std::string joined(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) s += p;
  return s;
}

}  // namespace velk_test
