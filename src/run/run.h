// The run sequence of one invocation: command line, statistics, input files, search,
// output and run report.
#pragma once

namespace velk {

// Runs the whole program; returns the exit status of a normal run. Every error ends the
// process from inside. Called once per process: the run keeps its data in static storage.
int run(int argc, char** argv);

}  // namespace velk
