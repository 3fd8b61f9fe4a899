// The usage screen, printed by -h and after every command-line error.
#pragma once

#include <cstdio>

namespace velk {

// Prints the usage screen with the current parameter values.
void print_usage(FILE* stream);

}  // namespace velk
