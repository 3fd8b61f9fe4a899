// A file written under a temporary name beside its target and renamed over the target only
// once complete, so that an interrupted or failed run never leaves a half file under the
// real name and an existing target keeps its contents until then.
//
// The temporary file is ".NAME.velk-XXXXXX" in the target's folder (a rename stays within
// one file system). It is registered with base/diagnostics from its creation to its rename,
// so an error exit from any thread, or SIGINT, SIGTERM, SIGHUP or SIGPIPE, removes it.
// Several replacements may be open at once (the -o file and the dot plot), so that both
// are complete before either is renamed.
//
// Thread rule: main thread only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace velk {

struct replacement {
  int fd = -1;            // open for writing; -1 once closed
  std::string temporary;  // the name written now
  std::string target;     // the name it is renamed to
  int registered = -1;    // its number with base/diagnostics while the temporary file exists
};

// Whether two status records are of one file (device and inode): the one test of "the same
// file" behind every name, symbolic or hard link.
bool same_file(const struct stat& a, const struct stat& b);

// Whether `input` names the file of status `file` through any path ("-" stands for
// standard input).
bool same_file(const std::string& input, const struct stat& file);

// Whether writing `a` and writing `b` would write one file: the same existing file, or, where
// neither exists yet, the same new name in the same folder. Symbolic links are followed,
// dangling ones too (to the name they would create).
bool same_place(const std::string& a, const std::string& b);

// The file that writing `path` replaces: the file a symbolic link points to (so the link
// keeps pointing at the new contents), or `path` itself, also for a dangling link.
std::string replaced_file(const std::string& path);

// Creates the temporary file of `target`, with the mode `target_mode` when `target_exists`
// (the target's own), else the mode a plain create would give. False, with errno set, when
// it cannot be created, or when `target` itself could not be renamed to (a name too long
// for its folder), so that such a target fails before the work and not at its end.
bool create_replacement(const std::string& target, bool target_exists, mode_t target_mode,
                        replacement& r);

// Closes the file (if still open) and renames it over the target. False, with errno set,
// when the close or the rename fails; the temporary file is then removed.
bool commit_replacement(replacement& r);

// Closes and removes the temporary file; the target is left as it was.
void abandon_replacement(replacement& r);

}  // namespace velk
