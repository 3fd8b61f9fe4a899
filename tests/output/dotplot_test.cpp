/*
 * Checks the dot plot from its parts up to the finished file: tick steps, the mapping of records
 * to pixels, one alignment's segment, the whole SVG text and its writing to disk. Alignments are
 * linked into a list by the fixture, and the SVG is checked as plain text, mostly by counting the
 * "M" commands in each strand's path. Writing takes two steps, write_dotplot and then
 * commit_dotplot, and the old picture stays in place until the second.
 */
#include "output/dotplot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/parameters.h"
#include "support/clean_state.h"
#include "support/test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The "d" of the path with `id`, or empty when there is no such path.
std::string path_data(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("<path id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  // The leading blank keeps the search from stopping inside the id attribute, whose name also ends
  // in d; the 4 skips the blank, the d, the equals sign and the quote.
  const std::size_t from = svg.find(" d=\"", at) + 4;
  return svg.substr(from, svg.find('"', from) - from);
}

sequence_set make_set(const std::string& filename, const std::vector<std::string>& names,
                      const std::vector<int64_t>& sizes) {
  sequence_set set;
  set.filename = filename;
  set.nbchunks = static_cast<int64_t>(names.size());
  set.chunkname = names;
  set.chunksize = sizes;
  for (int64_t size : sizes) {
    // Stored before the size is added, so each start is the sum of the earlier sizes: 100, 300 and
    // 600 give starts 0, 100 and 400 and a total of 1000.
    set.chunkstart.push_back(set.size);
    set.size += size;
  }
  return set;
}

class Dotplot : public velk_test::clean_state {
 protected:
  // A record linked after the previous ones; coordinates as the search leaves them (on the
  // reverse strand, query positions on the reverse-complemented chunk).
  MA* add(int64_t q_chunk, int64_t q_start, int64_t q_end, int64_t chunk, int64_t s_start,
          int64_t s_end, bool reverse = false) {
    MA& m = store_.emplace_back();
    m = MA{};
    m.q_chunk = q_chunk;
    m.q_start = q_start;
    m.q_end = q_end;
    m.chunk = chunk;
    m.s_start = s_start;
    m.s_end = s_end;
    m.reverse = reverse ? 1 : 0;
    if (store_.size() > 1) store_[store_.size() - 2].next = &m;
    return &m;
  }
  const MA* head() const { return store_.empty() ? nullptr : &store_.front(); }

 private:
  // A deque keeps its elements in place as it grows at the end, so the `next` links and the
  // pointers handed out by add stay valid; a vector could move the records.
  std::deque<MA> store_;
};

TEST(DotplotTicks, StepsOfOneTwoOrFiveInKilobasesOrMegabases) {
  struct tick_case {
    int64_t total, wanted;
    std::vector<std::string> labels;
    int64_t step;
  };
  // The expected steps are the smallest 1, 2 or 5 times a power of ten that is at least total /
  // wanted: 16571 / 8 is about 2071 and gives 5000, while 16000 / 8 is exactly 2000 and keeps
  // 2000, with nine ticks because both ends get one. The unit follows the total, not the step:
  // 1500000 is labelled in Mb though its step is 200 kb.
  const std::vector<tick_case> cases = {
      {16571, 8, {"0", "5 kb", "10 kb", "15 kb"}, 5000},
      {16000, 8, {"0", "2 kb", "4 kb", "6 kb", "8 kb", "10 kb", "12 kb", "14 kb", "16 kb"}, 2000},
      {275287, 8, {"0", "50 kb", "100 kb", "150 kb", "200 kb", "250 kb"}, 50000},
      {1500000,
       8,
       {"0", "0.2 Mb", "0.4 Mb", "0.6 Mb", "0.8 Mb", "1 Mb", "1.2 Mb", "1.4 Mb"},
       200000},
      {5000000, 3, {"0", "2 Mb", "4 Mb"}, 2000000},
      {600, 5, {"0", "0.2 kb", "0.4 kb", "0.6 kb"}, 200},
      {7,
       10,
       {"0", "0.001 kb", "0.002 kb", "0.003 kb", "0.004 kb", "0.005 kb", "0.006 kb", "0.007 kb"},
       1},
  };
  for (const tick_case& c : cases) {
    const std::vector<dotplot_tick> ticks = dotplot_ticks(c.total, c.wanted);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      labels.push_back(ticks[i].label);
      EXPECT_EQ(ticks[i].position, static_cast<int64_t>(i) * c.step) << c.total;
    }
    EXPECT_EQ(labels, c.labels) << c.total;
  }
}

TEST(DotplotAxis, LaysTheRecordsEndToEnd) {
  const sequence_set set = make_set("f.fa", {"a", "b", "c"}, {100, 300, 600});
  const dotplot_axis across = make_dotplot_axis(set, 0, 3, 50, 500, false);
  // 1000 bases over 500 pixels are half a pixel each, so record 1, at base 100, starts at 50 + 50
  // = 100 and record 2 ends at 50 + 500 = 550. The offsets have one entry more than there are
  // records, the total.
  EXPECT_EQ(across.offsets, (std::vector<int64_t>{0, 100, 400, 1000}));
  EXPECT_DOUBLE_EQ(across.pixel(0, 0), 50);
  EXPECT_DOUBLE_EQ(across.pixel(1, 0), 100);
  EXPECT_DOUBLE_EQ(across.pixel(2, 600), 550);
  // Upwards from the bottom of the plot.
  const dotplot_axis up = make_dotplot_axis(set, 0, 3, 600, 500, true);
  EXPECT_DOUBLE_EQ(up.pixel(0, 0), 600);
  EXPECT_DOUBLE_EQ(up.pixel(1, 100), 500);
  // One selected record fills the side by itself.
  const dotplot_axis one = make_dotplot_axis(set, 1, 2, 50, 600, false);
  // The record range excludes its end, so 1 to 2 is record 1 alone. Its 300 bases fill 600 pixels,
  // which puts base 150 at 50 + 300 = 350.
  EXPECT_TRUE(one.shows(1));
  EXPECT_FALSE(one.shows(0));
  EXPECT_FALSE(one.shows(2));
  EXPECT_DOUBLE_EQ(one.pixel(1, 150), 350);
}

TEST(DotplotSegment, ForwardRisesAndReverseFallsOnTheForwardQueryStrand) {
  const sequence_set first = make_set("f.fa", {"q0", "q1"}, {100, 100});
  const sequence_set second = make_set("s.fa", {"s0"}, {400});
  const dotplot_axis x = make_dotplot_axis(first, 0, 2, 0, 200, false);  // 1 px per base
  const dotplot_axis y = make_dotplot_axis(second, 0, 1, 400, 400, true);
  MA fwd{};
  fwd.q_chunk = 1;
  fwd.q_start = 10;
  fwd.q_end = 30;
  fwd.s_start = 50;
  fwd.s_end = 70;
  // Segments are held in half pixels, in the order x0, y0, x1, y1. Query base 10 of record 1 is
  // base 110 overall, so x0 = 220; subject base 50 is at pixel 400 - 50 = 350, so y0 = 700. The
  // ends 30 and 70 give 260 and 660.
  EXPECT_EQ(make_dotplot_segment(fwd, first, x, y), (dotplot_segment{220, 700, 260, 660}));
  // On the reverse strand, [10, 30) of the reversed chunk is [70, 90) of the forward one,
  // and query base 70 pairs with the subject's last base.
  MA rev = fwd;
  rev.reverse = 1;
  // x runs from (100 + 70) * 2 = 340 to 380 while y goes from 660 to 700; SVG y grows downwards,
  // so the line falls.
  EXPECT_EQ(make_dotplot_segment(rev, first, x, y), (dotplot_segment{340, 660, 380, 700}));
  // Positions round to the nearest half pixel.
  const dotplot_axis fine = make_dotplot_axis(first, 0, 2, 0, 20, false);  // 0.1 px per base
  const dotplot_segment s = make_dotplot_segment(fwd, first, fine, y);
  EXPECT_EQ(s.x0, 22);
  EXPECT_EQ(s.x1, 26);
}

TEST_F(Dotplot, OnePathPerStrandWithRecordLinesNamesAndTitle) {
  const sequence_set first = make_set("dir/first.fa", {"chrA", "chrB", "chrC"}, {4000, 4000, 2000});
  const sequence_set second = make_set("second.fa", {"contig<1>&", "contig2"}, {6000, 4000});
  add(0, 0, 1000, 0, 0, 1000);
  add(1, 0, 2000, 1, 1000, 3000);
  add(2, 100, 900, 0, 2000, 2800, true);
  add(0, 3000, 3500, 1, 0, 500, true);
  const std::string svg = dotplot_svg(head(), first, second);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(count(svg, "<path id=\"forward\""), 1);
  EXPECT_EQ(count(svg, "<path id=\"reverse\""), 1);
  EXPECT_EQ(count(path_data(svg, "forward"), "M"), 2);
  EXPECT_EQ(count(path_data(svg, "reverse"), "M"), 2);
  EXPECT_NE(svg.find("dir/first.fa vs second.fa"), std::string::npos);
  // Searching with the surrounding > and < requires each name to be the whole text of an element,
  // with its markup characters escaped.
  for (const std::string name :
       {">chrA<", ">chrB<", ">chrC<", ">contig&lt;1&gt;&amp;<", ">contig2<"}) {
    EXPECT_NE(svg.find(name), std::string::npos) << name;
  }
  // Two lines between the three first-file records, one between the two second-file ones.
  const std::size_t lines = svg.find("stroke=\"#a0a0a0\"");
  ASSERT_NE(lines, std::string::npos);
  // Cut at the end of the element, so that V commands elsewhere in the picture don't count; the
  // horizontal lines form the second element of this colour.
  const std::string vertical = svg.substr(lines, svg.find("/>", lines) - lines);
  EXPECT_EQ(count(vertical, "V"), 2);
  const std::size_t lines2 = svg.find("stroke=\"#a0a0a0\"", lines + 1);
  ASSERT_NE(lines2, std::string::npos);
  EXPECT_EQ(count(svg.substr(lines2, svg.find("/>", lines2) - lines2), "H"), 1);
  EXPECT_NE(svg.find(">5 kb<"), std::string::npos);
}

TEST_F(Dotplot, NamesThatAreNotPrintableUtf8BecomeQuestionMarks) {
  // A bad byte, a control, an overlong '/', a surrogate and U+FFFF.
  const sequence_set first =
      make_set("caf\xc3\xa9.fa", {"bad\xff\x01\xc0\xaf\xed\xa0\x80\xef\xbf\xbfname"}, {1000});
  const sequence_set second = make_set("s.fa", {"s"}, {1000});
  const std::string svg = dotplot_svg(nullptr, first, second);
  EXPECT_NE(svg.find("caf\xc3\xa9.fa vs s.fa"), std::string::npos);
  // Each rejected byte gets its own question mark: 1 + 1 + 2 + 3 + 3 = 10 for the five cases. The
  // valid two-byte letter in the file name passes unchanged.
  EXPECT_NE(svg.find(">bad??????????name<"), std::string::npos);
  EXPECT_EQ(svg.find("\xff"), std::string::npos);
  // No alignment, no path of either strand.
  EXPECT_EQ(svg.find("<path id="), std::string::npos);
}

TEST_F(Dotplot, DrawsAtMostTheOutputLimitAndOnlyTheSelectedRecord) {
  const sequence_set first = make_set("f.fa", {"q0", "q1"}, {1000, 1000});
  const sequence_set second = make_set("s.fa", {"s0"}, {1000});
  add(1, 0, 500, 0, 0, 500);
  add(1, 600, 700, 0, 600, 700);
  add(1, 800, 900, 0, 800, 900);
  mutable_params().gv_output_limit = 2;
  EXPECT_EQ(count(path_data(dotplot_svg(head(), first, second), "forward"), "M"), 2);
  mutable_params().gv_output_limit = 1000000;
  // The selection counts from 1, so 2 means q1. The limit was raised first and plays no part here.
  mutable_params().gv_selected_chunk = 2;
  const std::string svg = dotplot_svg(head(), first, second);
  EXPECT_EQ(svg.find(">q0<"), std::string::npos);
  EXPECT_NE(svg.find(">q1<"), std::string::npos);
  // q1 alone spans the plot: the first alignment starts at its left edge.
  EXPECT_EQ(path_data(svg, "forward").rfind("\nM84 ", 0), 0u);
}

TEST_F(Dotplot, HundredThousandAlignmentsStaySmall) {
  // Repeats: alignments of 50 to 950 bases along twenty diagonals of a 5 Mb pair (a third
  // of them on the reverse strand), and a scatter of random ones.
  const sequence_set first = make_set("f.fa", {"q"}, {5000000});
  const sequence_set second = make_set("s.fa", {"s"}, {5000000});
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const auto len = static_cast<int64_t>(50 + random() % 900);
    const auto q = static_cast<int64_t>(random() % 4000000);
    // One alignment in ten is scattered, the others lie on diagonals 50000 bases apart. The
    // largest subject start is 3999999 + 19 * 50000 = 4949999, so even the longest, 949 bases,
    // ends inside the 5 Mb record.
    const int64_t s = i % 10 == 0 ? static_cast<int64_t>(random() % 4000000)
                                  : q + static_cast<int64_t>(random() % 20) * 50000;
    add(0, q, q + len, 0, s, s + len, i % 3 == 0);
  }
  const std::string svg = dotplot_svg(head(), first, second);
  const int drawn = count(path_data(svg, "forward"), "M") + count(path_data(svg, "reverse"), "M");
  EXPECT_GT(drawn, 1000);
  EXPECT_LT(drawn, 40000);
  EXPECT_LT(svg.size(), 800000u);
}

TEST_F(Dotplot, AlignmentsUnderOthersOfTheirStrandAreLeftOut) {
  const sequence_set first = make_set("f.fa", {"q"}, {10000000});
  const sequence_set second = make_set("s.fa", {"s"}, {10000000});
  // With 10 Mb over 800 units, one unit is 12500 bases. These thousand starts differ by at most
  // 999 bases, so they must collapse into a single mark.
  for (int i = 0; i < 1000; ++i) add(0, 5000000 + i, 5000100 + i, 0, 100 + i, 200 + i);
  // A short piece on a long alignment, after it or before it.
  add(0, 1000000, 1001000, 0, 1000000, 1001000);
  // Linked after one of the short pieces it covers and before the other, so the result can't
  // depend on list order. With the cluster above it makes two forward marks.
  add(0, 0, 4000000, 0, 0, 4000000);
  add(0, 2000000, 2001000, 0, 2000000, 2001000);
  // The same place on the other strand is drawn.
  add(0, 10000000 - 5000100, 10000000 - 5000000, 0, 100, 200, true);
  const std::string svg = dotplot_svg(head(), first, second);
  EXPECT_EQ(count(path_data(svg, "forward"), "M"), 2);
  // Reversed positions 4999900 to 5000000 are 5000000 to 5000100 on the forward strand, where the
  // cluster begins; alignments hide others only within their own strand.
  EXPECT_EQ(count(path_data(svg, "reverse"), "M"), 1);
  // The long one first, as a relative line: 4 Mb of 10 Mb over 800 pixels.
  EXPECT_EQ(path_data(svg, "forward").find("\nM84 866l320 -320\n"), 0u);
}

TEST_F(Dotplot, IsWrittenWholeUnderItsNameWithTheUsualPermissions) {
  const fs::path dir = fs::path(velk_test::write_temp_file("", ".d")).string() + "-dir";
  fs::create_directory(dir);
  const std::string path = (dir / "plot.svg").string();
  std::ofstream(path) << "old picture";
  const sequence_set first = make_set("f.fa", {"q"}, {1000});
  add(0, 0, 500, 0, 0, 500);
  // With this mask a new file's usual 0666 becomes 0644, the mode expected below. The mask belongs
  // to the whole process, so it is put back right after the write.
  const mode_t old_mask = umask(022);
  replacement picture = write_dotplot(path, head(), first, first);
  umask(old_mask);
  EXPECT_EQ(velk_test::read_file(path), "old picture");  // until the commit
  commit_dotplot(path, picture);
  EXPECT_EQ(velk_test::read_file(path), dotplot_svg(head(), first, first));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST_F(Dotplot, ALinkKeepsPointingAtTheNewPicture) {
  const fs::path dir = fs::path(velk_test::write_temp_file("", ".d")).string() + "-dir";
  fs::create_directory(dir);
  std::ofstream(dir / "real.svg") << "old picture";
  fs::create_symlink("real.svg", dir / "link.svg");
  const sequence_set first = make_set("f.fa", {"q"}, {1000});
  add(0, 0, 500, 0, 0, 500);
  check_dotplot_path((dir / "link.svg").string(), {});
  replacement picture = write_dotplot((dir / "link.svg").string(), head(), first, first);
  commit_dotplot((dir / "link.svg").string(), picture);
  // Renaming a new file onto the link's own path would replace the link, so the text has to land
  // in real.svg. The two entries counted below are the link and its target.
  EXPECT_TRUE(fs::is_symlink(dir / "link.svg"));
  EXPECT_EQ(velk_test::read_file((dir / "real.svg").string()), dotplot_svg(head(), first, first));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

TEST(DotplotErrors, EndTheRunWithStatusOneAndTheReason) {
  const std::string input = velk_test::write_temp_file(">a\nACGT\n");
  const std::string folder = fs::path(input).parent_path().string();
  const sequence_set set = make_set("f.fa", {"q"}, {1000});
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent-velk-folder/plot.svg",
       "\\* Error : unable to write the dot plot \"/nonexistent-velk-folder/plot.svg\": cannot "
       "create a file beside it: No such file or directory\n"},
      {folder, "this is a folder\n"},
      {folder + "/", "this is a folder\n"},
      {input, "this is an input file\n"},
      {"/dev/null", "this is not a regular file\n"},
  };
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test program. The
  // message is a regular expression looked for in standard error, which is why its star is
  // escaped.
  for (const auto& c : cases) {
    // The input file is second in the list, so a check of the first entry alone would miss it.
    EXPECT_EXIT(check_dotplot_path(c.path, {"other.fa", input}), testing::ExitedWithCode(1),
                c.message)
        << c.path;
  }
  EXPECT_EXIT(write_dotplot("/nonexistent-velk-folder/plot.svg", nullptr, set, set),
              testing::ExitedWithCode(1), "cannot create a file beside it");
  // A writable place passes the check and keeps nothing of it.
  const std::string fine = folder + "/velk-dotplot-check.svg";
  check_dotplot_path(fine, {input});
  EXPECT_FALSE(fs::exists(fine));
}

}  // namespace
}  // namespace velk
