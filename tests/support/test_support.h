// Helpers shared by the tests: temporary files and running the built velk.
#pragma once

#include <string>
#include <vector>

namespace velk_test {

// Writes `content` into a new temporary file and returns its path.
std::string write_temp_file(const std::string& content, const std::string& suffix = ".fa");

std::string read_file(const std::string& path);

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `binary` with `args` in folder `cwd` (the current one when empty), with no standard
// input, and collects its two output streams.
run_result run_program(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& cwd = "");

// The lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string& text);

#ifdef VELK_BINARY
// Runs the built velk (end-to-end tests only: their target defines VELK_BINARY).
inline run_result velk(const std::vector<std::string>& args) {
  return run_program(VELK_BINARY, args);
}
#endif

// Replaces every "cpu-time" figure and the real time of a run report by fixed text.
std::string mask_times(const std::string& report);

}  // namespace velk_test
