// Command-line options: one option (and its value) at a time, checked against its range and
// stored into the parameters; errors end the process through the command-line error block.
#pragma once

#include <cstdio>

namespace velk {

// Reads the option at argv[*index] (which begins with '-'); an option with a value leaves
// *index on that value.
void parse_option(int argc, char** argv, int* index);

}  // namespace velk
