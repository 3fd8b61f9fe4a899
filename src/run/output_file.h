// Where the alignments go: standard output, or the -o file, which never destroys data.
//
// A -o file that is regular or new is written under a temporary name in its own folder
// (".NAME.velk-XXXXXX") and renamed over the target only once every alignment has been
// written, flushed and synced, and the dot plot too (commit_output); until then an error or
// a signal removes the temporary file (base/diagnostics) and an existing target keeps its
// contents. A symbolic link is followed: the file it points to is replaced and the link
// stays. Devices, FIFOs and names of open descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/...) are written in place.
//
// Thread rule: main thread only, before the workers start and after they are joined.
#pragma once

#include <string>
#include <vector>

namespace velk {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes its number (an output file on descriptor 2 would receive the warnings).
// Returns whether standard output was closed.
bool open_standard_descriptors();

// Opens the -o file named by gv_output_path, if any, into gv_output. Refuses, before anything
// is written, a regular target that is the same file (device and inode) as one of `inputs`
// (every file read: "-" stands for standard input), and a target that cannot be created or
// written ("Can't create file" with the system's reason).
void open_output(const std::vector<std::string>& inputs);

// Flushes the alignments and checks that every write succeeded; a temporary file is synced
// and closed, still under its temporary name. Any failure is an error with status 1.
void finish_output();

// Renames the temporary file written by finish_output into place (nothing to do for
// standard output or a target written in place); a failure is an error with status 1.
// Called once every other output is complete, so that a failed one leaves the -o target
// as it was.
void commit_output();

}  // namespace velk
