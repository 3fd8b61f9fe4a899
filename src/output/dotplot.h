// Dot plot of the kept alignments as an SVG picture (--dotplot): the first file along x,
// left to right, the second along y, bottom to top, each file's records end to end. Forward
// alignments are drawn in one colour, reverse-strand ones in another, one path per strand.
//
// Size: whatever the number of alignments, the picture holds at most one segment per
// distinct pair of end points at half-pixel resolution, so 100 000 alignments on a few
// hundred pixels stay a few hundred kilobytes at most.
//
// Thread rule: main thread only, after the workers are joined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/replace_file.h"
#include "hits/records.h"
#include "sequence/fasta.h"

namespace velk {

// One file's records laid end to end along one side of the plot.
struct dotplot_axis {
  int64_t first_chunk = 0;       // the axis shows chunks first_chunk .. first_chunk + count - 1
  std::vector<int64_t> offsets;  // axis position (bases) of each shown chunk, then the total
  double origin = 0;             // pixel of axis position 0
  double scale = 0;              // pixels per base; negative on an axis that runs upwards

  int64_t count() const { return static_cast<int64_t>(offsets.size()) - 1; }
  int64_t total() const { return offsets.back(); }
  bool shows(int64_t chunk) const { return chunk >= first_chunk && chunk < first_chunk + count(); }
  // Pixel of position `pos` (0-based) of chunk `chunk`; the chunk must be shown.
  double pixel(int64_t chunk, int64_t pos) const;
};

// Chunks [first_chunk, end_chunk) of `set` over `length` pixels from pixel `origin`,
// towards smaller pixels when `upwards`.
dotplot_axis make_dotplot_axis(const sequence_set& set, int64_t first_chunk, int64_t end_chunk,
                               double origin, double length, bool upwards);

struct dotplot_tick {
  int64_t position;   // axis position, bases
  std::string label;  // "0", then in kb, or in Mb on axes of a megabase and more: "1.5 Mb"
};

// Ticks at 0 and every step up to `total`, the step being the smallest 1, 2 or 5 x 10^k
// bases that gives at most `wanted` steps.
std::vector<dotplot_tick> dotplot_ticks(int64_t total, int64_t wanted);

// An alignment as a line in half pixels, from its first base to its last on the first file
// (x0 <= x1): a forward alignment rises, a reverse-strand one falls.
struct dotplot_segment {
  int32_t x0, y0, x1, y1;
  bool operator==(const dotplot_segment&) const = default;
};
dotplot_segment make_dotplot_segment(const MA& ma, const sequence_set& first, const dotplot_axis& x,
                                     const dotplot_axis& y);

// The whole picture of at most -O records of the list from `head`, as they are printed.
std::string dotplot_svg(const MA* head, const sequence_set& first, const sequence_set& second);

// Before the search: ends the run with status 1 when no file can be created beside `path`
// (or under its name), when `path` is a folder or not a regular file, or when it is the -o
// file (also through a dangling link), the file standard output or error goes to, or one of
// the files read (`inputs`, "-" standing for standard input), so that a long run neither
// fails at its end nor destroys a file it reads or writes.
void check_dotplot_path(const std::string& path, const std::vector<std::string>& inputs);

// Writes the picture, complete and synced, to a temporary file beside `path`, returned for
// commit_dotplot (until then an error or a signal removes it); any failure removes it and
// ends the run with status 1.
replacement write_dotplot(const std::string& path, const MA* head, const sequence_set& first,
                          const sequence_set& second);

// Renames the picture written by write_dotplot over `path`; a failure ends the run with
// status 1.
void commit_dotplot(const std::string& path, replacement& picture);

}  // namespace velk
