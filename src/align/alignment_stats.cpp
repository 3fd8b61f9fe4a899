#include "align/alignment_stats.h"

#include <vector>

#include "align/banded_alignment.h"
#include "hits/records.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

// The last three bases pushed, two bits each, newest lowest: a triplet code once valid.
// The six marker bits at the top shift out two per push, so the word is at most 63 exactly
// when three bases have been pushed since the last reset.
class triplet_word {
 public:
  void reset() { bits_ = kReset; }
  void push(uint8_t code) { bits_ = ((bits_ << 2) | code_base[code]) & kMask; }
  bool valid() const { return bits_ <= 63; }
  uint32_t code() const { return bits_; }

 private:
  static constexpr uint32_t kReset = 0xFC000000u;
  static constexpr uint32_t kMask = 0xFC00003Fu;
  uint32_t bits_ = kReset;
};

// The names the statistics region routines report under, in their "bk" allocation message
// and their consistency warnings.
constexpr region_name_table kStatsNames{{"alignment_SG_stats_Border_noflush"},
                                        {"right_alignment_SG_stats_Border"},
                                        {"left_alignment_SG_stats_Border"}};

// One statistics pass over one MA. Words A, B and C carry over from one segment to the
// next, so a trinucleotide may span a tuple or region boundary.
class stats_pass {
 public:
  stats_pass(const uint8_t* first, const uint8_t* second, MA& ma, const triplet_tables& t)
      : first_(first), second_(second), ma_(ma), t_(t) {}

  void column(int32_t code, int64_t p, int64_t q) {
    if (is_pair_code(code)) {
      pair_column(p, q);
    } else {
      gap_column(code);
    }
  }

 private:
  void pair_column(int64_t p, int64_t q) {
    const uint8_t x = first_[p];
    const uint8_t y = second_[q];
    const int bx = base_class(x);
    const int by = base_class(y);
    if (bx == by) {
      c_.push(x);
      if (c_.valid()) ++t_.match[c_.code()];
    } else {
      ++ma_.triplet_mutations[p % 3];
      ++ma_.s_triplet_mutations[q % 3];
      c_.reset();
      if ((bx ^ by) == 2) {
        ++ma_.ts;
      } else {
        ++ma_.tv;
      }
    }
    a_.push(x);
    if (a_.valid()) ++t_.count1[a_.code()];
    b_.push(y);
    if (b_.valid()) ++t_.count2[b_.code()];
    // AAA (code 0) on either side is left out of the pair table.
    if (a_.valid() && b_.valid() && a_.code() != 0 && b_.code() != 0) {
      ++(*t_.pairs)[a_.code()][b_.code()];
      t_.pairs_met[a_.code()] |= uint64_t{1} << b_.code();
    }
  }

  // A base against a gap enters no word, so the bases around a gap run read as adjacent.
  void gap_column(int32_t code) {
    c_.reset();
    ++ma_.indels;
    if (is_first_base_code(code)) {
      ++ma_.s_gaps;
      if (code == kFirstGapOpen) ++ma_.s_gap_opens;
    } else {
      ++ma_.q_gaps;
      if (code == kSecondGapOpen) ++ma_.q_gap_opens;
    }
  }

  const uint8_t* first_;
  const uint8_t* second_;
  MA& ma_;
  const triplet_tables t_;
  triplet_word a_, b_, c_;
};

}  // namespace

int alignment_stats_MA(const uint8_t* first, const uint8_t* second, MA& ma,
                       const triplet_tables& tables) {
  stats_pass pass(first, second, ma, tables);
  std::vector<int32_t> path;
  for_each_column(ma, first, second, kStatsNames, path,
                  [&pass](int32_t code, int64_t p, int64_t q) { pass.column(code, p, q); });
  return 0;
}

}  // namespace velk
