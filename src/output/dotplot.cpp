#include "output/dotplot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/diagnostics.h"
#include "base/parameters.h"
#include "base/replace_file.h"
#include "output/print_cap.h"

namespace velk {
namespace {

// Picture geometry, in pixels. The plot keeps the proportions of the two files unless one
// side would drop below kPlotShort.
constexpr double kPlotLong = 800;
constexpr double kPlotShort = 240;
constexpr double kLeft = 84;      // tick labels and the second file's name
constexpr double kRight = 160;    // the second file's record names
constexpr double kTop = 66;       // title, legend and the first file's record names
constexpr double kBottom = 60;    // tick labels and the first file's name
constexpr double kCharWidth = 7;  // generous width of one character of the 11 px labels
constexpr const char* kForwardColour = "#2166ac";
constexpr const char* kReverseColour = "#e66101";

void append_f(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_f(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0)
    out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// A pixel value with one decimal at most ("12", "12.5").
std::string px(double v) {
  if (std::fabs(v) < 0.05) v = 0;  // no "-0"
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.1f", v);
  std::string s(buffer, static_cast<std::size_t>(std::clamp(n, 0, 31)));
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// A coordinate in half pixels, written in pixels.
void append_half(std::string& out, int32_t v) {
  const int32_t magnitude = std::abs(v);
  append_f(out, "%s%d%s", v < 0 ? "-" : "", magnitude / 2, magnitude % 2 != 0 ? ".5" : "");
}

// Appends every part in turn (a chain of operator+ would build needless temporaries).
template <class... Parts>
void add(std::string& out, const Parts&... parts) {
  (out.append(parts), ...);
}

// <text x y ...attributes>content</text>
void add_text(std::string& svg, double x, double y, std::string_view attributes,
              std::string_view content) {
  add(svg, "<text x=\"", px(x), "\" y=\"", px(y), "\"", attributes, ">", content, "</text>\n");
}

// Length of the UTF-8 sequence that starts `s` (1 to 4) when it encodes a character that
// XML allows, 0 otherwise (bad or overlong sequences, surrogates, controls, U+FFFE/U+FFFF).
std::size_t xml_char_length(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b >= 0x20 && b != 0x7f ? 1 : 0;
  const std::size_t n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  uint32_t code = b & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >> 6) != 0x2) return 0;
    code = (code << 6) | (c & 0x3f);
  }
  const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
      code == 0xfffe || code == 0xffff) {
    return 0;
  }
  return n;
}

// `text` as XML character data of at most `max_chars` characters. Names come from file
// names and FASTA headers, so bytes that are not printable UTF-8 become '?', which keeps
// the picture well-formed. A text cut short ends (or, with `keep_end`, begins) with an
// ellipsis.
std::string xml_text(std::string_view text, std::size_t max_chars, bool keep_end = false) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = xml_char_length(text.substr(i));
    if (n == 0) {
      chars.emplace_back("?");
      ++i;
      continue;
    }
    const std::string_view c = text.substr(i, n);
    chars.emplace_back(c == "&"    ? "&amp;"
                       : c == "<"  ? "&lt;"
                       : c == ">"  ? "&gt;"
                       : c == "\"" ? "&quot;"
                                   : std::string(c));
    i += n;
  }
  if (max_chars == 0) return "";
  if (chars.size() > max_chars) {
    const std::size_t keep = max_chars - 1;
    if (keep_end) {
      chars.erase(chars.begin(), chars.end() - static_cast<std::ptrdiff_t>(keep));
      chars.insert(chars.begin(), "\u2026");
    } else {
      chars.resize(keep);
      chars.emplace_back("\u2026");
    }
  }
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

std::size_t chars_in(double pixels) {
  return pixels <= 0 ? 0 : static_cast<std::size_t>(pixels / kCharWidth);
}

// `pos` / `unit` as a decimal without trailing zeros ("1.5", "16").
std::string decimal(int64_t pos, int64_t unit) {
  std::string s = std::to_string(pos / unit);
  std::string fraction = std::to_string(unit + pos % unit).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) add(s, ".", fraction);
  return s;
}

std::string shown_name(const std::string& filename) {
  return filename == "-" ? "standard input" : filename;
}

struct plot_frame {
  double left, top, width, height;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

plot_frame frame_for(int64_t x_total, int64_t y_total) {
  double w = kPlotLong, h = kPlotLong;
  if (x_total > 0 && y_total > 0) {
    const double ratio = static_cast<double>(y_total) / static_cast<double>(x_total);
    if (ratio < 1) h = std::max(kPlotShort, kPlotLong * ratio);
    if (ratio > 1) w = std::max(kPlotShort, kPlotLong / ratio);
  }
  return {kLeft, kTop, w, h};
}

// Thin lines between records and the record names that fit beside their span.
void append_records(std::string& svg, const sequence_set& set, const dotplot_axis& axis,
                    const plot_frame& f, bool vertical_axis) {
  std::string lines;
  double last_line = -1e9;
  for (int64_t i = 1; i < axis.count(); ++i) {
    const double at = axis.origin + static_cast<double>(axis.offsets[i]) * axis.scale;
    // Boundaries closer than a pixel to the last one drawn would only darken the plot.
    if (std::fabs(at - last_line) < 1) continue;
    last_line = at;
    if (vertical_axis) {
      add(lines, "M", px(f.left), " ", px(at), "H", px(f.right()));
    } else {
      add(lines, "M", px(at), " ", px(f.top), "V", px(f.bottom()));
    }
  }
  if (!lines.empty()) {
    add(svg, "<path fill=\"none\" stroke=\"#a0a0a0\" stroke-width=\"0.5\" d=\"", lines, "\"/>\n");
  }
  for (int64_t i = 0; i < axis.count(); ++i) {
    const double from = axis.origin + static_cast<double>(axis.offsets[i]) * axis.scale;
    const double to = axis.origin + static_cast<double>(axis.offsets[i + 1]) * axis.scale;
    const double span = std::fabs(to - from);
    const std::string& name = set.chunkname[axis.first_chunk + i];
    if (vertical_axis) {
      if (span < 12) continue;
      add_text(svg, f.right() + 6, (from + to) / 2 + 4, "", xml_text(name, chars_in(kRight - 10)));
    } else {
      // A name cut to a few characters tells nothing.
      const std::size_t room = chars_in(span);
      if (room < name.size() && room < 6) continue;
      add_text(svg, (from + to) / 2, f.top - 6, " text-anchor=\"middle\"",
               xml_text(name, chars_in(span)));
    }
  }
}

void append_ticks(std::string& svg, const dotplot_axis& axis, const plot_frame& f,
                  bool vertical_axis) {
  const double length = vertical_axis ? f.height : f.width;
  const int64_t wanted =
      std::max<int64_t>(2, static_cast<int64_t>(length / (vertical_axis ? 50 : 90)));
  std::string marks;
  for (const dotplot_tick& t : dotplot_ticks(axis.total(), wanted)) {
    const double at = axis.origin + static_cast<double>(t.position) * axis.scale;
    if (vertical_axis) {
      add(marks, "M", px(f.left), " ", px(at), "h-5");
      add_text(svg, f.left - 8, at + 4, " text-anchor=\"end\"", t.label);
    } else {
      add(marks, "M", px(at), " ", px(f.bottom()), "v5");
      add_text(svg, at, f.bottom() + 19, " text-anchor=\"middle\"", t.label);
    }
  }
  add(svg, "<path fill=\"none\" stroke=\"#000\" stroke-width=\"1\" d=\"", marks, "\"/>\n");
}

// Which pixels of the picture a strand's kept segments already paint.
class coverage {
 public:
  coverage(int64_t width, int64_t height)
      : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height)) {}

  // False when every pixel under the centre line of `s` is painted already, so that drawing
  // `s` would change nothing that can be seen; otherwise marks what `s` paints: the pixels
  // under its centre line and their four neighbours, which its 1.5 px stroke reaches as
  // soon as the line runs near a pixel's corner.
  bool add(const dotplot_segment& s) {
    const int32_t dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    // One sample per half pixel along the longer direction (coordinates are half pixels).
    const int32_t steps = std::max(std::abs(dx), std::abs(dy)) + 1;
    bool visible = false;
    for (int32_t i = 0; i <= steps && !visible; ++i) visible = !painted(sample(s, i, steps));
    if (!visible) return false;
    for (int32_t i = 0; i <= steps; ++i) {
      const auto [cx, cy] = sample(s, i, steps);
      for (const auto& [ox, oy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        paint({cx + ox, cy + oy});
      }
    }
    return true;
  }

 private:
  using cell = std::pair<int64_t, int64_t>;

  static cell sample(const dotplot_segment& s, int32_t i, int32_t steps) {
    const double t = static_cast<double>(i) / steps;
    return {static_cast<int64_t>((s.x0 + t * (s.x1 - s.x0)) / 2),
            static_cast<int64_t>((s.y0 + t * (s.y1 - s.y0)) / 2)};
  }
  bool inside(cell c) const {
    return c.first >= 0 && c.second >= 0 && c.first < width_ && c.second < height_;
  }
  bool painted(cell c) const {
    return !inside(c) || cells_[static_cast<std::size_t>(c.second * width_ + c.first)] != 0;
  }
  void paint(cell c) {
    if (inside(c)) cells_[static_cast<std::size_t>(c.second * width_ + c.first)] = 1;
  }

  int64_t width_, height_;
  std::vector<uint8_t> cells_;
};

int32_t drawn_length(const dotplot_segment& s) {
  return std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
}

// One path per strand. Longer segments go first; a segment whose pixels the strand's
// earlier ones already cover is left out, since it could not be seen.
void append_alignments(std::string& svg, const MA* head, const sequence_set& first,
                       const dotplot_axis& x, const dotplot_axis& y, double width, double height) {
  std::vector<dotplot_segment> segments[2];
  for_each_printed(head, [&](const MA& ma, int64_t) {
    if (!x.shows(ma.q_chunk) || !y.shows(ma.chunk)) return;
    segments[ma.reverse != 0 ? 1 : 0].push_back(make_dotplot_segment(ma, first, x, y));
  });
  const char* colours[2] = {kForwardColour, kReverseColour};
  const char* ids[2] = {"forward", "reverse"};
  for (int strand = 0; strand < 2; ++strand) {
    std::vector<dotplot_segment>& list = segments[strand];
    if (list.empty()) continue;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return drawn_length(a) > drawn_length(b);
    });
    coverage covered(static_cast<int64_t>(width) + 1, static_cast<int64_t>(height) + 1);
    add(svg, "<path id=\"", ids[strand], "\" fill=\"none\" stroke=\"", colours[strand],
        "\" stroke-width=\"1.5\" stroke-linecap=\"round\" d=\"\n");
    for (const dotplot_segment& s : list) {
      if (!covered.add(s)) continue;
      svg += "M";
      append_half(svg, s.x0);
      svg += " ";
      append_half(svg, s.y0);
      svg += "l";
      append_half(svg, s.x1 - s.x0);
      svg += " ";
      append_half(svg, s.y1 - s.y0);
      svg += "\n";
    }
    svg += "\"/>\n";
  }
}

[[noreturn]] void dotplot_error(const std::string& path, const char* what, int err) {
  error_printf("unable to write the dot plot %s: %s%s%s\n", in_quotes(path).c_str(), what,
               err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

double dotplot_axis::pixel(int64_t chunk, int64_t pos) const {
  return origin + static_cast<double>(offsets[chunk - first_chunk] + pos) * scale;
}

dotplot_axis make_dotplot_axis(const sequence_set& set, int64_t first_chunk, int64_t end_chunk,
                               double origin, double length, bool upwards) {
  dotplot_axis axis;
  axis.first_chunk = first_chunk;
  int64_t total = 0;
  for (int64_t c = first_chunk; c < end_chunk; ++c) {
    axis.offsets.push_back(total);
    total += set.chunksize[c];
  }
  axis.offsets.push_back(total);
  axis.origin = origin;
  axis.scale = total > 0 ? length / static_cast<double>(total) : 0;
  if (upwards) axis.scale = -axis.scale;
  return axis;
}

std::vector<dotplot_tick> dotplot_ticks(int64_t total, int64_t wanted) {
  wanted = std::max<int64_t>(1, wanted);
  int64_t step = 1;
  for (int64_t magnitude = 1; step * wanted < total; magnitude *= 10) {
    for (int64_t m : {1, 2, 5}) {
      step = m * magnitude;
      if (step * wanted >= total) break;
    }
  }
  const int64_t unit = total >= 1000000 ? 1000000 : 1000;
  const char* name = unit == 1000000 ? " Mb" : " kb";
  std::vector<dotplot_tick> ticks;
  for (int64_t p = 0; p <= total; p += step) {
    ticks.push_back({p, p == 0 ? "0" : decimal(p, unit) + name});
  }
  return ticks;
}

dotplot_segment make_dotplot_segment(const MA& ma, const sequence_set& first, const dotplot_axis& x,
                                     const dotplot_axis& y) {
  const int64_t L1 = first.chunksize[ma.q_chunk];
  const bool reverse = ma.reverse != 0;
  // The query interval on the forward strand of its record; on the reverse strand its first
  // base pairs with the subject's last.
  const int64_t q_from = reverse ? L1 - ma.q_end : ma.q_start;
  const int64_t q_to = reverse ? L1 - ma.q_start : ma.q_end;
  const int64_t s_at_from = reverse ? ma.s_end : ma.s_start;
  const int64_t s_at_to = reverse ? ma.s_start : ma.s_end;
  auto half = [](double v) { return static_cast<int32_t>(std::lround(v * 2)); };
  return {half(x.pixel(ma.q_chunk, q_from)), half(y.pixel(ma.chunk, s_at_from)),
          half(x.pixel(ma.q_chunk, q_to)), half(y.pixel(ma.chunk, s_at_to))};
}

std::string dotplot_svg(const MA* head, const sequence_set& first, const sequence_set& second) {
  const int64_t x_from = params().gv_selected_chunk >= 1 ? params().gv_selected_chunk - 1 : 0;
  const int64_t x_to =
      params().gv_selected_chunk >= 1 ? params().gv_selected_chunk : first.nbchunks;
  int64_t x_total = 0, y_total = second.size;
  for (int64_t c = x_from; c < x_to; ++c) x_total += first.chunksize[c];
  const plot_frame f = frame_for(x_total, y_total);
  const dotplot_axis x = make_dotplot_axis(first, x_from, x_to, f.left, f.width, false);
  const dotplot_axis y = make_dotplot_axis(second, 0, second.nbchunks, f.bottom(), f.height, true);
  const double width = std::ceil(f.right() + kRight);
  const double height = std::ceil(f.bottom() + kBottom);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  add(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", px(width), "\" height=\"",
      px(height), "\" viewBox=\"0 0 ", px(width), " ", px(height),
      "\" font-family=\"sans-serif\" font-size=\"11\">\n");
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  const std::string first_name = shown_name(first.filename);
  const std::string second_name = shown_name(second.filename);
  std::string names;
  add(names, first_name, " vs ", second_name);
  add_text(svg, f.left, 24, " font-size=\"15\" font-weight=\"bold\"",
           xml_text(names, chars_in((width - f.left - 130) * 11 / 15), true));
  // Legend, top right.
  const double legend = width - 110;
  add(svg, "<path fill=\"none\" stroke-width=\"3\" stroke=\"", kForwardColour, "\" d=\"M",
      px(legend), " 16h22\"/>\n");
  add_text(svg, legend + 28, 20, "", "forward");
  add(svg, "<path fill=\"none\" stroke-width=\"3\" stroke=\"", kReverseColour, "\" d=\"M",
      px(legend), " 32h22\"/>\n");
  add_text(svg, legend + 28, 36, "", "reverse");

  append_records(svg, first, x, f, false);
  append_records(svg, second, y, f, true);
  append_ticks(svg, x, f, false);
  append_ticks(svg, y, f, true);
  add_text(svg, f.left + f.width / 2, f.bottom() + 42, " text-anchor=\"middle\"",
           xml_text(first_name, chars_in(f.width), true));
  add(svg, "<text transform=\"translate(18 ", px(f.top + f.height / 2),
      ") rotate(-90)\" text-anchor=\"middle\">", xml_text(second_name, chars_in(f.height), true),
      "</text>\n");
  append_alignments(svg, head, first, x, y, width, height);
  add(svg, "<rect id=\"plot\" x=\"", px(f.left), "\" y=\"", px(f.top), "\" width=\"", px(f.width),
      "\" height=\"", px(f.height), "\" fill=\"none\" stroke=\"#000\" stroke-width=\"1\"/>\n");
  svg += "</svg>\n";
  return svg;
}

void check_dotplot_path(const std::string& path, const std::vector<std::string>& inputs) {
  struct stat target {};
  if (path.empty() || path.back() == '/') dotplot_error(path, "this is a folder", 0);
  // Renaming the picture over the -o file would throw the alignments away.
  if (!params().gv_output_path.empty() && same_place(params().gv_output_path, path)) {
    dotplot_error(path, "this is the output file", 0);
  }
  if (stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) dotplot_error(path, "this is a folder", 0);
    // The picture replaces its target: a device or a pipe (/dev/null, /dev/stdout) would be
    // replaced by a file, or get the picture mixed with the alignments.
    if (!S_ISREG(target.st_mode)) dotplot_error(path, "this is not a regular file", 0);
    // A file that standard output or error is redirected to: the alignments, or the
    // warnings and report, would be replaced by the picture.
    struct stat stream {};
    if (fstat(STDOUT_FILENO, &stream) == 0 && same_file(stream, target)) {
      dotplot_error(path, "this is the standard output", 0);
    }
    if (fstat(STDERR_FILENO, &stream) == 0 && same_file(stream, target)) {
      dotplot_error(path, "this is the standard error", 0);
    }
    for (const std::string& input : inputs) {
      if (same_file(input, target)) dotplot_error(path, "this is an input file", 0);
    }
  }
  replacement probe;
  if (!create_replacement(replaced_file(path), false, 0, probe)) {
    dotplot_error(path, "cannot create a file beside it", errno);
  }
  abandon_replacement(probe);
}

replacement write_dotplot(const std::string& path, const MA* head, const sequence_set& first,
                          const sequence_set& second) {
  const std::string svg = dotplot_svg(head, first, second);
  // The picture gets the usual permissions, as a new file would.
  replacement r;
  if (!create_replacement(replaced_file(path), false, 0, r)) {
    dotplot_error(path, "cannot create a file beside it", errno);
  }
  if (!write_all(r.fd, svg) || fsync(r.fd) != 0) {
    const int err = errno;
    abandon_replacement(r);
    dotplot_error(path, "write failed", err);
  }
  const int fd = r.fd;
  r.fd = -1;  // released even by a failed close
  if (close(fd) != 0) {
    const int err = errno;
    abandon_replacement(r);
    dotplot_error(path, "write failed", err);
  }
  return r;
}

void commit_dotplot(const std::string& path, replacement& picture) {
  if (!commit_replacement(picture)) dotplot_error(path, "write failed", errno);
}

}  // namespace velk
