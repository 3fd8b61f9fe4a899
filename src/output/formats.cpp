/*
 * Turns the list of kept alignments into text on the output stream, in the layout that the display
 * mode selects. Each record first becomes a view holding names, lengths, strand-adjusted
 * coordinates, scores and sequence pointers, and one printer then formats that view. A header,
 * where the mode has one, comes before the records. Records are normally printed one after another
 * as the list is walked. In mode 1 with several threads and enough records, blocks of them are
 * formatted into memory in parallel and written in list order, so the text comes out in the same
 * order either way.
 */
#include "output/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <vector>

#include "align/display.h"
#include "align/psl_blocks.h"
#include "base/diagnostics.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "output/print_cap.h"
#include "output/record_view.h"
#include "output/standard_formats.h"
#include "stats/calibration.h"
#include "stats/karlin.h"

namespace velk {

// Gathers what the printers need for one record. The view points into `ma` and into the code
// arrays of both sets, so these must outlive it and stay unmodified while it is in use.
record_view make_view(const MA& ma, const sequence_set& first, const sequence_set& second,
                      bool ids) {
  record_view v{};
  v.ma = &ma;
  v.name1 = ids ? std::string(first.chunkid(ma.q_chunk)) : first.chunkname[ma.q_chunk];
  v.name2 = ids ? std::string(second.chunkid(ma.chunk)) : second.chunkname[ma.chunk];
  v.L1 = first.chunksize[ma.q_chunk];
  v.L2 = second.chunksize[ma.chunk];
  v.len1 = ma.q_end - ma.q_start;
  v.len2 = ma.s_end - ma.s_start;
  v.m = statistics_first_length(v.L1, first.size);
  const int64_t n = statistics_second_length(second.size);
  v.E = params().gv_calibrated ? calibrated_evalue(v.m, n, ma.score)
                               : computeEValue(v.m, n, ma.score, params().gv_K, params().gv_lambda);
  v.B = params().gv_calibrated ? calibrated_bit_score(ma.score)
                               : computeBitScore(ma.score, params().gv_K, params().gv_lambda);
  // A gap base lies in only one of the two lengths, so adding the indels once more makes the sum
  // twice the number of alignment columns. With lengths 100 and 98 and 2 indels, span is 200 for
  // 100 columns; 3 transitions and 1 transversion then give 100 - 200 * 6 / 200 = 94 % identity.
  const int64_t span = v.len1 + v.len2 + ma.indels;
  // Records always cover a base; the guard only keeps an empty one from dividing by zero.
  v.identity = span == 0 ? 0.0
                         : 100.0 - 100.0 * 2.0 * static_cast<double>(ma.ts + ma.tv + ma.indels) /
                                       static_cast<double>(span);
  v.reverse = ma.reverse != 0;
  // Record coordinates count along the aligned strand, 0-based with an exclusive end. For the
  // reverse strand they are mirrored within the chunk: with L1 = 100, the interval 10..30 becomes
  // 70..90, so q_from stays below q_to on both strands.
  v.q_from = v.reverse ? v.L1 - ma.q_end : ma.q_start;
  v.q_to = v.reverse ? v.L1 - ma.q_start : ma.q_end;
  const auto& codes = v.reverse ? first.data_rev : first.data;
  // The reverse codes are indexed with the same chunk start as the forward ones. Since the strand
  // is chosen here, printers index this pointer with the unmirrored ma.q_start, not with q_from.
  v.first_chunk = codes.data() + first.chunkstart[ma.q_chunk];
  v.second_chunk = second.data.data() + second.chunkstart[ma.chunk];
  return v;
}

namespace {

// n! / (a! b! c! 3^n), n = a + b + c: the chance of this spread of mutations over the
// three codon positions. Computed in logarithms so that long alignments do not overflow.
double triplet_mutation_probability(const int64_t counts[3]) {
  const auto a = static_cast<double>(counts[0]);
  const auto b = static_cast<double>(counts[1]);
  const auto c = static_cast<double>(counts[2]);
  const double n = a + b + c;
  // With no mutations there is a single possible spread, hence probability 1.
  if (n == 0.0) return 1.0;
  // lgamma_r: the records may be printed by several threads, and lgamma writes a global.
  int sign = 0;
  // lgamma(x + 1) is ln(x!), so the factorials become sums. Counts 2, 1, 0 give 3! / (2! 1! 0! *
  // 27) = 3 / 27, about 0.11. The sign output is required by the call but not used.
  return std::exp(lgamma_r(n + 1.0, &sign) - lgamma_r(a + 1.0, &sign) - lgamma_r(b + 1.0, &sign) -
                  lgamma_r(c + 1.0, &sign) - n * std::log(3.0));
}

// The printers of one output step, with their reusable buffers.
struct printers {
  // Each member is built on a stream of its own, which must be the one handed to the print
  // functions along with it; otherwise the parts of a record would end up in different places.
  // Parallel blocks each build their own set, so the buffers are not shared between threads.
  alignment_display display;
  psl_block_writer psl;
  standard_printer standard;
};

// Prints the one-line summary of modes 0 and 1. Only with statistics do the names, scores,
// mutation figures and the drawn alignment follow.
void print_positions_mode(FILE* out, const record_view& v, bool with_statistics,
                          alignment_display& display) {
  const MA& ma = *v.ma;
  // On the reverse strand the query pair runs downwards in forward-chunk coordinates.
  const int64_t q1 = v.reverse ? v.q_to : v.q_from + 1;
  // Printed positions are 1-based and inclusive, so only the lower end gets the + 1: the 0-based
  // interval 70..90 reads 71-90 forward and 90-71 on the reverse strand.
  const int64_t q2 = v.reverse ? v.q_from + 1 : v.q_to;
  std::fprintf(out, "*(%ld-%ld)(%ld-%ld)", q1, q2, ma.s_start + 1, ma.s_end);
  std::fprintf(out, " Ev: %g s: %ld/%ld %c\n", v.E, v.len1, v.len2, v.reverse ? 'r' : 'f');
  if (!with_statistics) return;
  std::fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", v.name1.c_str(), v.L1, v.name2.c_str(),
               v.L2);
  std::fprintf(out, "* score = %ld : bitscore = %.2f\n", ma.score,
               static_cast<double>(static_cast<float>(v.B)));
  const auto p = static_cast<float>(triplet_mutation_probability(ma.triplet_mutations));
  std::fprintf(
      out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
      ma.triplet_mutations[0], ma.triplet_mutations[1], ma.triplet_mutations[2],
      static_cast<double>(p), ma.ts, ma.tv, static_cast<double>(ma.entropy));
  // The display takes the strand's codes and the record's own coordinates, and needs the chunk
  // length L1 as well.
  display.display_alignment_MA(v.first_chunk, v.second_chunk, ma, v.L1);
}

void print_blast_mode(FILE* out, const record_view& v) {
  const MA& ma = *v.ma;
  std::fprintf(out, "%s\t%s\t", v.name1.c_str(), v.name2.c_str());
  std::fprintf(out, "%3.2f\t", v.identity);
  // Half of the doubled column count is the alignment length, gaps included: (100 + 98 + 2) / 2 =
  // 100.
  std::fprintf(out, "%ld\t", (v.len1 + v.len2 + ma.indels) / 2);
  std::fprintf(out, "%ld\t%ld\t", ma.ts + ma.tv, ma.s_gap_opens + ma.q_gap_opens);
  // The subject interval is printed reversed on the reverse strand.
  const int64_t s1 = v.reverse ? ma.s_end : ma.s_start + 1;
  // Here the query always ascends and the subject pair carries the strand, the opposite of the
  // positions mode, which swaps the query.
  const int64_t s2 = v.reverse ? ma.s_start + 1 : ma.s_end;
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", v.q_from + 1, v.q_to, s1, s2);
  std::fprintf(out, "%.2g\t%.3g\n", v.E, v.B);
}

// Both intervals ascend whatever the strand, which shows only in the f/r column.
void print_light_mode(FILE* out, const record_view& v) {
  const MA& ma = *v.ma;
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld", v.q_from + 1, v.q_to, ma.s_start + 1, ma.s_end);
  std::fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", v.len1, v.len2, v.reverse ? 'r' : 'f', v.B, v.E);
}

void print_bed_mode(FILE* out, const record_view& v) {
  const MA& ma = *v.ma;
  std::fprintf(out, "%s\t", v.name1.c_str());
  // Starts are printed 0-based with exclusive ends, without the + 1 of the tabular modes: bases 11
  // to 30 there are 10 and 30 here.
  std::fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", v.q_from, v.q_to, v.reverse ? '-' : '+', ma.s_start,
               ma.s_end);
  std::fprintf(out, "%.3g\t%.2g\t", v.B, v.E);
  std::fprintf(out, "%3.2f\n", v.identity);
}

// The PSL blockCount, blockSizes, qStarts and tStarts columns and the end of the line.
void print_psl_block_columns(FILE* out, const record_view& v, psl_block_writer& psl) {
  const int selectors[4] = {kPslBlockCount, kPslBlockSizes, kPslQueryStarts, kPslTargetStarts};
  for (int i = 0; i < 4; ++i) {
    // One call per column, the selector choosing which. The separators are written between the
    // calls, so the writer and `out` must be the same stream for the columns to fall in place.
    psl.alignment_PSL_MA(v.first_chunk, v.second_chunk, *v.ma, selectors[i]);
    std::fputs(i < 3 ? "\t" : "\n", out);
  }
}

void print_psl_mode(FILE* out, const record_view& v, psl_block_writer& psl) {
  const MA& ma = *v.ma;
  // Removing the indels leaves twice the number of aligned pairs, and taking off the mismatches
  // leaves the matches: (100 + 98 - 2) / 2 - 3 - 1 = 94.
  std::fprintf(out, "%ld\t", (v.len1 + v.len2 - ma.indels) / 2 - ma.ts - ma.tv);
  std::fprintf(out, "%ld\t", ma.ts + ma.tv);
  // Lowercase codes are 16 and above; N is code 6, n code 22.
  int64_t lowercase = 0;
  int64_t unknown = 0;
  // The count runs over the query interval on the aligned strand, including bases that face a gap.
  // A lowercase n, code 22, adds to both counters.
  const uint8_t* codes = v.first_chunk + ma.q_start;
  for (int64_t i = 0; i < v.len1; ++i) {
    if (codes[i] >= 16) ++lowercase;
    if (codes[i] == 6 || codes[i] == 22) ++unknown;
  }
  std::fprintf(out, "%ld\t%ld\t", lowercase, unknown);
  std::fprintf(out, "%ld\t%ld\t", ma.s_gap_opens, ma.s_gaps);
  std::fprintf(out, "%ld\t%ld\t", ma.q_gap_opens, ma.q_gaps);
  std::fprintf(out, "%c\t", v.reverse ? '-' : '+');
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", v.name1.c_str(), v.m, v.q_from, v.q_to);
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", v.name2.c_str(), v.L2, ma.s_start, ma.s_end);
  print_psl_block_columns(out, v, psl);
}

void print_header(FILE* out) {
  // Modes 2 and 4 lose their header line in the standard variant. The MAF header of mode 7 does
  // not depend on that switch.
  if (params().gv_standard && (params().gv_display_mode == 2 || params().gv_display_mode == 4))
    return;
  switch (params().gv_display_mode) {
    case 2:
      std::fprintf(out,
                   "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, "
                   "gap openings, q. start, q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      std::fprintf(out,
                   "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit "
                   "score\te-value\n");
      break;
    case 4:
      std::fprintf(out,
                   "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit "
                   "score\te-value\t%%identity\n");
      break;
    case 7:
      print_maf_header(out);
      break;
    default:
      break;
  }
}

// Dispatches on the display mode. Modes 2, 4 and 5 have two layouts chosen by gv_standard, while 6
// and 7 exist only in the standard printer. An unknown mode prints nothing. A new mode may also
// need a case in print_header and a look at the id and track conditions in print_alignments.
void print_record(FILE* out, const record_view& v, printers& p) {
  switch (params().gv_display_mode) {
    case 0:
      print_positions_mode(out, v, false, p.display);
      break;
    case 1:
      print_positions_mode(out, v, true, p.display);
      break;
    case 2:
      if (params().gv_standard) {
        p.standard.print_blast(v);
      } else {
        print_blast_mode(out, v);
      }
      break;
    case 3:
      print_light_mode(out, v);
      break;
    case 4:
      if (params().gv_standard) {
        p.standard.print_bed(v);
      } else {
        print_bed_mode(out, v);
      }
      break;
    case 5:
      if (params().gv_standard) {
        p.standard.print_psl(v);
      } else {
        print_psl_mode(out, v, p.psl);
      }
      break;
    case 6:
      p.standard.print_paf(v);
      break;
    case 7:
      p.standard.print_maf(v);
      break;
    default:
      break;
  }
}

// The printed alignments of -d 1 cost a realignment each: with -P above 1 the records are
// printed side by side, a block at a time into a buffer of its own, and the buffers are
// written in record order, at most kBlocksAhead per thread ahead of the writing.
constexpr std::size_t kBlockRecords = 32;
// Bounds the text held in memory: with 4 threads the window is 16 blocks, or 512 records.
constexpr std::size_t kBlocksAhead = 4;

void print_in_parallel(FILE* out, const std::vector<const MA*>& records, const sequence_set& first,
                       const sequence_set& second, bool ids) {
  struct printed_block {
    char* text = nullptr;
    std::size_t size = 0;
  };
  // Rounds up so that a partial last block counts: 70 records give 101 / 32 = 3 blocks, the last
  // with 6 records.
  const std::size_t count = (records.size() + kBlockRecords - 1) / kBlockRecords;
  std::vector<printed_block> blocks;
  // All slots exist before any work starts, so the vector never reallocates under the threads and
  // each make call touches only its own slot.
  checked_resize(blocks, count, "printed_block");
  const auto make = [&](int64_t b) {
    printed_block& block = blocks[static_cast<std::size_t>(b)];
    // The stream allocates and grows the buffer itself; block.text and block.size can be relied on
    // only after a flush or close.
    FILE* text = open_memstream(&block.text, &block.size);
    if (text == nullptr) allocation_error("printed_block");
    {
      // The inner scope destroys the printers before the stream they write to is closed.
      printers p{alignment_display(text), psl_block_writer(text), standard_printer(text)};
      const std::size_t end =
          std::min(records.size(), static_cast<std::size_t>(b + 1) * kBlockRecords);
      for (std::size_t i = static_cast<std::size_t>(b) * kBlockRecords; i < end; ++i) {
        print_record(text, make_view(*records[i], first, second, ids), p);
      }
    }
    // Closing settles the final pointer and size that `take` reads, so it has to happen before the
    // block is handed over. A failure means the text may be incomplete and is treated as running
    // out of memory.
    if (std::fclose(text) != 0) allocation_error("printed_block");
  };
  const auto take = [&](int64_t b) {
    printed_block& block = blocks[static_cast<std::size_t>(b)];
    std::fwrite(block.text, 1, block.size, out);
    // The buffer of open_memstream comes from malloc and belongs to the caller, so it is released
    // with free as soon as it is written. Resetting the slot leaves no dangling pointer behind.
    std::free(block.text);
    block = printed_block{};
  };
  // Fewer blocks than threads need no wider window: 3 blocks on 8 threads give 3 * 4 = 12, not 32.
  const int64_t threads = std::min(pool_threads(), static_cast<int64_t>(count));
  ordered_pipeline(static_cast<int64_t>(count), static_cast<int64_t>(kBlocksAhead) * threads, make,
                   take);
}

}  // namespace

// Entry point for printing the list from `head`. The header goes out first, even when no record
// follows.
void print_alignments(const MA* head, const sequence_set& first, const sequence_set& second) {
  FILE* out = output_stream();
  printers p{alignment_display(out), psl_block_writer(out), standard_printer(out)};
  print_header(out);
  // The standard modes name records by id and carry no track lines.
  const bool ids = params().gv_standard || params().gv_display_mode >= 6;
  const bool tracks =
      !params().gv_standard && (params().gv_display_mode == 4 || params().gv_display_mode == 5);
  // Only mode 1 takes this path. It has no track lines, so the blocks need not know which record
  // came before them.
  if (params().gv_display_mode == 1 && pool_threads() > 1) {
    std::vector<const MA*> records;
    try {
      // Collecting through for_each_printed applies the same selection as the sequential loop
      // below. Only pointers are kept, so the list must stay in place until printing ends.
      for_each_printed(head, [&records](const MA& ma, int64_t) { records.push_back(&ma); });
    } catch (const std::bad_alloc&) {
      allocation_error("records");
    }
    // Up to 32 records would make a single block with nothing to run beside it, so they fall
    // through to the sequential loop, which walks the list again.
    if (records.size() > kBlockRecords) {
      print_in_parallel(out, records, first, second, ids);
      return;
    }
  }
  int64_t previous_chunk = -1;
  for_each_printed(head, [&](const MA& ma, int64_t printed) {
    const record_view v = make_view(ma, first, second, ids);
    // A track line opens the output and each run of records with the same query chunk. Only the
    // preceding record is compared, so a chunk that comes back later gets another track line.
    if (tracks && (printed == 0 || ma.q_chunk != previous_chunk)) {
      std::fprintf(out, "track name=\"%s\" description=\"%s\"\n", v.name1.c_str(), "empty");
    }
    previous_chunk = ma.q_chunk;
    print_record(out, v, p);
  });
}

}  // namespace velk
