/*
 * Writes one alignment record per call in a standard layout: a BLAST tabular, BED, PSL or PAF
 * line, or a MAF block. For every layout but BED, summarize first walks the alignment's columns
 * and gathers counts, ungapped blocks and, on request, the CIGAR or the two gapped rows; BED needs
 * only the fields of the view and its record. Intervals arrive 0-based with an exclusive end, and
 * each printer shifts or mirrors them as its format demands. The E-value and bit score texts are
 * shared by the BLAST and BED lines.
 */
#include "output/standard_formats.h"

#include <algorithm>
#include <cmath>

#include "align/banded_alignment.h"
#include "sequence/nucleotide.h"

namespace velk {
namespace {

constexpr region_name_table kStandardNames{{"alignment_SG_standard_Border_noflush"},
                                           {"right_alignment_SG_standard_Border"},
                                           {"left_alignment_SG_standard_Border"}};

// Only the low four bits count, so codes 6 and 22 are both unknown.
bool is_unknown(uint8_t code) { return (code & 15) == 6; }

// Strips spaces at both ends; a text of nothing but spaces gives an empty string, since there is
// no first character to cut from.
std::string trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Appends one CIGAR operation, merging it with the previous one when they are alike.
class cigar_builder {
 public:
  explicit cigar_builder(std::string& out) : out_(out) {}
  ~cigar_builder() { flush(); }
  void add(char op) {
    if (op != op_) flush();
    op_ = op;
    ++count_;
  }

 private:
  void flush() {
    // The zero test matters on the very first add, where op_ differs from the new operation but
    // there is no run to write yet.
    if (count_ > 0) out_ += std::to_string(count_) + op_;
    count_ = 0;
  }
  std::string& out_;
  char op_ = 0;
  int64_t count_ = 0;
};

// The BLAT insert counts, from the gaps between consecutive blocks: a gap between two
// blocks counts one insert on each side that has bases in it.
struct psl_inserts {
  int64_t q_count = 0, q_bases = 0, t_count = 0, t_bases = 0;
};

// With blocks (q 0, s 0, size 10) and (q 12, s 10, size 5), dq is 2 and ds is 0: one query insert
// of 2 bases, none on the subject. Fewer than two blocks give all zeros.
psl_inserts inserts_between(const std::vector<column_summary::block>& blocks) {
  psl_inserts r;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const int64_t dq = blocks[i].q - (blocks[i - 1].q + blocks[i - 1].size);
    const int64_t ds = blocks[i].s - (blocks[i - 1].s + blocks[i - 1].size);
    if (dq > 0) {
      ++r.q_count;
      r.q_bases += dq;
    }
    if (ds > 0) {
      ++r.t_count;
      r.t_bases += ds;
    }
  }
  return r;
}

// BED scores run from 0 to 1000.
int64_t bed_score(double bit_score) {
  return static_cast<int64_t>(std::clamp(std::round(bit_score), 0.0, 1000.0));
}

}  // namespace

// As BLAST+ writes its tabular E-values (padding removed).
std::string blast_evalue_text(double evalue) {
  // The limits are tested in rising order, so each branch relies on the ones before it. Examples:
  // 3e-120 stays "3e-120", 0.05 becomes "0.050", 0.5 becomes "0.50" and 25.4 becomes "25" once its
  // padding is trimmed.
  char text[64];
  if (evalue < 1.0e-180) {
    return "0.0";
  } else if (evalue < 1.0e-99) {
    std::snprintf(text, sizeof text, "%2.0le", evalue);
  } else if (evalue < 0.0009) {
    std::snprintf(text, sizeof text, "%3.0le", evalue);
  } else if (evalue < 0.1) {
    std::snprintf(text, sizeof text, "%4.3lf", evalue);
  } else if (evalue < 1.0) {
    std::snprintf(text, sizeof text, "%3.2lf", evalue);
  } else if (evalue < 10.0) {
    std::snprintf(text, sizeof text, "%2.1lf", evalue);
  } else {
    std::snprintf(text, sizeof text, "%5.0lf", evalue);
  }
  return trimmed(text);
}

// As BLAST+ writes its tabular bit scores: whole bits (cut, not rounded) from 100 on, so
// that numeric sorts rank them; exponent form only above 99999.
std::string blast_bit_score_text(double bit_score) {
  // The switch to whole bits lies just above 99.9, so 99.95 gives "99", while 57.24 gives "57.2"
  // and 123456 gives "1.235e+05".
  char text[64];
  if (bit_score > 99999) {
    std::snprintf(text, sizeof text, "%5.3le", bit_score);
  } else if (bit_score > 99.9) {
    std::snprintf(text, sizeof text, "%3.0ld", static_cast<long>(bit_score));
  } else {
    std::snprintf(text, sizeof text, "%4.1lf", bit_score);
  }
  return trimmed(text);
}

void print_maf_header(FILE* out) { std::fprintf(out, "##maf version=1 scoring=velk\n\n"); }

// The counts and blocks are gathered on every call; `cigar` and `rows` only switch on the strings,
// which grow with the alignment's length.
column_summary standard_printer::summarize(const record_view& v, bool cigar, bool rows) {
  column_summary c;
  const uint8_t* first = v.first_chunk;
  const uint8_t* second = v.second_chunk;
  int32_t previous = 0;  // the previous column's kind: 0 pair or start, else its path code
  cigar_builder ops(c.cigar);
  for_each_column(
      *v.ma, first, second, kStandardNames, region_path_, [&](int32_t code, int64_t p, int64_t q) {
        if (is_pair_code(code)) {
          const uint8_t x = first[p];
          const uint8_t y = second[q];
          // A block is a stretch of pairs without a gap. `previous` is also 0 at the start, hence
          // the separate test for an empty list.
          if (previous != 0 || c.blocks.empty()) c.blocks.push_back({p, q, 0});
          ++c.blocks.back().size;
          ++c.pairs;
          const bool same = base_class(x) == base_class(y);
          if (same) ++c.identical;
          // The unknown test comes first, so each pair lands in exactly one of the four PSL
          // counts, which add up to c.pairs. c.identical is counted apart and may include unknown
          // pairs.
          if (is_unknown(x) || is_unknown(y)) {
            ++c.n_count;
          } else if (!same) {
            ++c.psl_mismatches;
          } else if (x >= 16) {
            // Only the query's code decides whether a match is a repeat match.
            ++c.psl_rep_matches;
          } else {
            ++c.psl_matches;
          }
          if (cigar) ops.add('M');
          if (rows) {
            c.first_row.push_back(code_letter[x]);
            c.second_row.push_back(code_letter[y]);
          }
          previous = 0;
          return;
        }
        const bool first_base = is_first_base_code(code);
        // Sides are compared, not path codes: a gap run that switches directly from query bases to
        // subject bases counts as two openings.
        const bool run_continues = previous != 0 && is_first_base_code(previous) == first_base;
        if (!run_continues) ++c.gap_openings;
        if (first_base) {
          ++c.first_gaps;
        } else {
          ++c.second_gaps;
        }
        if (cigar) ops.add(first_base ? 'I' : 'D');
        if (rows) {
          c.first_row.push_back(first_base ? code_letter[first[p]] : '-');
          c.second_row.push_back(first_base ? '-' : code_letter[second[q]]);
        }
        previous = code;
      });
  return c;
}

void standard_printer::print_blast(const record_view& v) {
  const MA& ma = *v.ma;
  const column_summary c = summarize(v, false, false);
  // On the reverse strand the query interval ascends and the subject interval descends.
  const int64_t s1 = v.reverse ? ma.s_end : ma.s_start + 1;
  const int64_t s2 = v.reverse ? ma.s_start + 1 : ma.s_end;
  std::fprintf(out_, "%s\t%s\t%.3f\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%s\t%s\n", v.name1.c_str(),
               v.name2.c_str(), v.identity, (v.len1 + v.len2 + ma.indels) / 2, ma.ts + ma.tv,
               c.gap_openings, v.q_from + 1, v.q_to, s1, s2, blast_evalue_text(v.E).c_str(),
               blast_bit_score_text(v.B).c_str());
}

// The query takes BED's sequence column and the subject its name column, with the subject interval
// after the strand. The score column is clamped, so the full bit score is repeated later.
void standard_printer::print_bed(const record_view& v) {
  const MA& ma = *v.ma;
  std::fprintf(out_, "%s\t%ld\t%ld\t%s\t%ld\t%c\t%ld\t%ld\t%s\t%s\t%.3f\n", v.name1.c_str(),
               v.q_from, v.q_to, v.name2.c_str(), bed_score(v.B), v.reverse ? '-' : '+', ma.s_start,
               ma.s_end, blast_bit_score_text(v.B).c_str(), blast_evalue_text(v.E).c_str(),
               v.identity);
}

void standard_printer::print_psl(const record_view& v) {
  column_summary c = summarize(v, false, false);
  // Records always hold a tuple; an empty one still prints a line, of no block.
  if (c.blocks.empty()) c.blocks.push_back({v.ma->q_start, v.ma->s_start, 0});
  const psl_inserts ins = inserts_between(c.blocks);
  // The interval the blocks cover; qStarts stay on the alignment's strand, as BLAT gives
  // them on the reverse-complemented query for the '-' strand.
  const column_summary::block& head = c.blocks.front();
  // Taking the front and back blocks needs a non-empty list, which the placeholder block
  // guarantees.
  const column_summary::block& tail = c.blocks.back();
  const int64_t q_start = head.q;
  const int64_t q_end = tail.q + tail.size;
  // Mirrors the interval onto the forward query: with L1 100, strand positions 10 to 30 become 70
  // to 90.
  const int64_t q_from = v.reverse ? v.L1 - q_end : q_start;
  const int64_t q_to = v.reverse ? v.L1 - q_start : q_end;
  std::fprintf(out_, "%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%c\t", c.psl_matches,
               c.psl_mismatches, c.psl_rep_matches, c.n_count, ins.q_count, ins.q_bases,
               ins.t_count, ins.t_bases, v.reverse ? '-' : '+');
  std::fprintf(out_, "%s\t%ld\t%ld\t%ld\t%s\t%ld\t%ld\t%ld\t%zu\t", v.name1.c_str(), v.L1, q_from,
               q_to, v.name2.c_str(), v.L2, head.s, tail.s + tail.size, c.blocks.size());
  // Sizes, query starts and subject starts share one block order, and every number is followed by
  // a comma, the last included.
  for (const auto& b : c.blocks) std::fprintf(out_, "%ld,", b.size);
  std::fputc('\t', out_);
  for (const auto& b : c.blocks) std::fprintf(out_, "%ld,", b.q);
  std::fputc('\t', out_);
  for (const auto& b : c.blocks) std::fprintf(out_, "%ld,", b.s);
  std::fputc('\n', out_);
}

void standard_printer::print_paf(const record_view& v) {
  const MA& ma = *v.ma;
  const column_summary c = summarize(v, true, false);
  const int64_t columns = c.pairs + c.first_gaps + c.second_gaps;
  std::fprintf(out_, "%s\t%ld\t%ld\t%ld\t%c\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t255\t", v.name1.c_str(),
               v.L1, v.q_from, v.q_to, v.reverse ? '-' : '+', v.name2.c_str(), v.L2, ma.s_start,
               ma.s_end, c.identical, columns);
  // NM is every column that is not an identical pair: 98 identical pairs, 2 mismatches and 3 gap
  // columns make 103 columns and NM 5.
  std::fprintf(out_, "NM:i:%ld\tAS:i:%ld\tZE:f:%g\tcg:Z:%s\n", columns - c.identical, ma.score, v.E,
               c.cigar.c_str());
}

void standard_printer::print_maf(const record_view& v) {
  const MA& ma = *v.ma;
  const column_summary c = summarize(v, false, true);
  // Fields padded to one width per column, as LAST lines them up.
  auto width = [](int64_t a, int64_t b) {
    return static_cast<int>(std::max(std::to_string(a).size(), std::to_string(b).size()));
  };
  const int wn = static_cast<int>(std::max(v.name1.size(), v.name2.size()));
  const int ws = width(ma.q_start, ma.s_start);
  const int wl = width(v.len1, v.len2);
  const int wz = width(v.L1, v.L2);
  std::fprintf(out_, "a score=%ld\n", ma.score);
  // MAF wants the start on the strand it names, so q_start is printed rather than the forward
  // q_from. The size counts bases only, not the dashes in the row.
  std::fprintf(out_, "s %-*s %*ld %*ld %c %*ld %s\n", wn, v.name1.c_str(), ws, ma.q_start, wl,
               v.len1, v.reverse ? '-' : '+', wz, v.L1, c.first_row.c_str());
  std::fprintf(out_, "s %-*s %*ld %*ld %c %*ld %s\n\n", wn, v.name2.c_str(), ws, ma.s_start, wl,
               v.len2, '+', wz, v.L2, c.second_row.c_str());
}

}  // namespace velk
