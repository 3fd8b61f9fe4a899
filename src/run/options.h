// Command-line options: one option (and its value) at a time, checked against its range and
// stored into the parameters.
#pragma once

#include <string>
#include <vector>

namespace velk {

// What one option asks of the program.
struct option_outcome {
  enum class action { proceed, help, version, error };
  action what = action::proceed;
  std::vector<std::string> message;  // error: the pieces of the command-line error block
};

// Reads the option at argv[*index] (which begins with '-'); an option with a value leaves
// *index on that value. Values go into the parameters and the -C and -G warnings are
// printed, but nothing ends the process: an error (and -h, -v) comes back as the outcome,
// so the program and the fuzzing harness share this entry.
option_outcome read_option(int argc, char** argv, int* index);

// read_option, then does what the outcome asks: the usage screen or the version with status
// 0, or the command-line error block.
void parse_option(int argc, char** argv, int* index);

// Whether -q or --quiet is among the options, skipping option values as the parser does;
// read before the options so that the warnings of earlier options are silenced too.
bool quiet_requested(int argc, char** argv);

}  // namespace velk
