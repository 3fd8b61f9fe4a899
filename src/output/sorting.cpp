#include "output/sorting.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "align/alignment_stats.h"
#include "base/diagnostics.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "hits/feature.h"
#include "stats/hit_criterion.h"

namespace velk {
namespace {

constexpr int kTopBit = 30;

// 1000 - floor(1000 * mismatches / length); an empty length counts as full identity.
int64_t identity_key(int64_t mismatches, int64_t length) {
  if (length == 0) return 1000;
  return 1000 - 1000 * mismatches / length;
}

// Only the low 31 bits order the records: a negative key sorts above every non-negative one.
uint32_t sort_bits(const MA& ma) {
  return static_cast<uint32_t>(static_cast<uint64_t>(criterion_key(ma)) & 0x7fffffffu);
}

bool same_group(const MA& a, const MA& b) {
  switch (params().gv_sort_family) {
    case 4:
    case 6:
      return a.q_chunk == b.q_chunk;
    case 5:
    case 7:
      return a.chunk == b.chunk;
    case 8:
      return a.q_chunk == b.q_chunk && a.chunk == b.chunk;
    default:
      return false;  // families 0 to 3 have no group key: every record is its own block
  }
}

// The last record of the block that starts at `first`.
using block_end_fn = MA* (*)(MA* first);

MA* single_record(MA* first) { return first; }

MA* group_run_end(MA* first) {
  MA* last = first;
  while (last->next != nullptr && same_group(*last->next, *last)) last = last->next;
  return last;
}

// One level of the MSB-first binary radix sort: split on `bit`, sort each part on the lower
// bits, set part first. The list ends with a null `next`. Recursion depth is at most 31.
ma_list radix_split(MA* head, int bit, block_end_fn block_end) {
  ma_list set;
  ma_list clear;
  for (MA* r = head; r != nullptr;) {
    MA* last = block_end(r);
    MA* after = last->next;
    ((sort_bits(*r) >> bit) & 1u ? set : clear).append(r, last);
    r = after;
  }
  for (ma_list* part : {&set, &clear}) {
    if (part->head == nullptr) continue;
    part->tail->next = nullptr;
    // A part of one block is already in order.
    if (bit > 0 && block_end(part->head) != part->tail) {
      *part = radix_split(part->head, bit - 1, block_end);
    }
  }
  ma_list out;
  out.splice(set);
  out.splice(clear);
  return out;
}

void radix_sort(ma_list& list, int bit, block_end_fn block_end) {
  if (list.empty()) return;
  list.tail->next = nullptr;
  list = radix_split(list.head, bit, block_end);
}

// Two-way merge; `a_first(a, b)` says whether the record of `a` goes before that of `b`.
template <class Before>
ma_list merge_lists(ma_list a, ma_list b, Before a_first) {
  if (a.head == nullptr) return b;
  if (b.head == nullptr) return a;
  a.tail->next = nullptr;
  b.tail->next = nullptr;
  ma_list out;
  MA* x = a.head;
  MA* y = b.head;
  while (x != nullptr && y != nullptr) {
    MA*& taken = a_first(*x, *y) ? x : y;
    MA* next = taken->next;
    out.append(taken, taken);
    taken = next;
  }
  if (x != nullptr) {
    out.append(x, a.tail);
  } else {
    out.append(y, b.tail);
  }
  return out;
}

bool key_greater(const MA& a, const MA& b) { return criterion_key(a) > criterion_key(b); }

bool chunk_then_key(const MA& a, const MA& b) {
  return a.chunk < b.chunk || (a.chunk == b.chunk && key_greater(a, b));
}

// Families 1, 3, 4, 6, 7, 8: the result list holds one block per query chunk, in
// increasing q_chunk order, and the new list is one block.
void insert_query_block(ma_list& result, MA* head, MA* tail) {
  if (result.tail->q_chunk < head->q_chunk) {
    result.append(head, tail);
    tail->next = nullptr;
    return;
  }
  if (result.head->q_chunk > tail->q_chunk) {
    tail->next = result.head;
    result.head = head;
    return;
  }
  MA* prev = nullptr;
  MA* at = result.head;
  while (at != nullptr && at->q_chunk < head->q_chunk) {
    prev = at;
    at = at->next;
  }
  if (tail->next != nullptr) {
    warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
  }
  tail->next = at;
  if (prev == nullptr) {
    result.head = head;
  } else {
    prev->next = head;
  }
  if (at == nullptr) result.tail = tail;
}

void clear_statistics(MA& ma) {
  std::fill(std::begin(ma.triplet_mutations), std::end(ma.triplet_mutations), 0);
  ma.ts = ma.tv = ma.indels = 0;
  ma.s_gaps = ma.q_gaps = 0;
  ma.s_gap_opens = ma.q_gap_opens = 0;
  std::fill(std::begin(ma.s_triplet_mutations), std::end(ma.s_triplet_mutations), 0);
}

void clear_count_tables(const triplet_tables& t) {
  std::fill_n(t.count1, 64, 0);
  std::fill_n(t.count2, 64, 0);
  std::fill_n(t.match, 64, 0);
  for (int r = 0; r < 64; ++r) {
    for (uint64_t met = t.pairs_met[r]; met != 0; met &= met - 1) {
      (*t.pairs)[r][__builtin_ctzll(met)] = 0;
    }
    t.pairs_met[r] = 0;
  }
}

ma_verdict judge_alignment(int64_t score_threshold, const triplet_tables& t, MA& ma,
                           const uint8_t* query, const uint8_t* second) {
  if (ma.score <= score_threshold) return ma_verdict::reject;
  clear_statistics(ma);
  clear_count_tables(t);
  alignment_stats_MA(query, second, ma, t);
  const double entropy =
      std::min({triplet_entropy(t.count1), triplet_entropy(t.count2), triplet_entropy(t.match)});
  ma.entropy = static_cast<float>(entropy);
  ma.mutual_information = static_cast<float>(triplet_mutual_information(*t.pairs, t.pairs_met));
  return params().gv_entropy_min > static_cast<double>(ma.entropy) ? ma_verdict::reject
                                                                   : ma_verdict::keep;
}

// A long list is filtered by as many threads as the strand's scan kept busy (strand_threads::
// hit_threads and scan_helpers besides the strand's own), idle once its scan has ended:
// each record's statistics depend on the record alone, and the records are dropped or kept
// in order afterwards. From kParallelFilterFrom records on, kFilterBlock at a time.
constexpr std::size_t kParallelFilterFrom = 64;
constexpr std::size_t kFilterBlock = 16;

// rejected[i]: whether judge_alignment rejects records[i], found by up to `threads` threads; the
// time of the others counts as the strand's post-processing.
void compute_in_parallel(filter_tables& strand_tables, int64_t score_threshold, work_counts& counts,
                         const std::vector<MA*>& records, const uint8_t* query_data,
                         const sequence_set& second, int64_t threads,
                         std::vector<uint8_t>& rejected) {
  std::vector<filter_tables> own;
  try {
    own.resize(static_cast<std::size_t>(threads - 1));
  } catch (const std::bad_alloc&) {
    allocation_error("records");
  }
  const auto blocks = static_cast<int64_t>((records.size() + kFilterBlock - 1) / kFilterBlock);
  counts.time_postproc += parallel_for(blocks, threads, [&](int64_t block, int64_t k) {
    const triplet_tables t =
        k == 0 ? strand_tables.view() : own[static_cast<std::size_t>(k - 1)].view();
    const std::size_t from = static_cast<std::size_t>(block) * kFilterBlock;
    const std::size_t to = std::min(records.size(), from + kFilterBlock);
    for (std::size_t i = from; i < to; ++i) {
      MA& ma = *records[i];
      const uint8_t* subject = second.data.data() + second.chunkstart[ma.chunk];
      rejected[i] = static_cast<uint8_t>(
          judge_alignment(score_threshold, t, ma, query_data, subject) == ma_verdict::reject);
    }
  });
}

}  // namespace

int64_t criterion_key(const MA& ma) {
  switch (params().gv_sort_criterion) {
    case 0:
      return ma.score;
    case 1:
      return static_cast<int64_t>(1000.0f * ma.entropy);
    case 2:
      return static_cast<int64_t>(1000.0f * ma.mutual_information);
    case 3:
      return static_cast<int64_t>(static_cast<float>(ma.score) * ma.entropy);
    case 4:
      // Both strands in increasing order of where they end on the forward query chunk.
      return ma.reverse ? ma.q_start : params().gv_first_chunk_sizes[ma.q_chunk] - ma.q_end;
    case 5:
      return kInt32Max - ma.s_start;
    case 6:
      return identity_key(ma.ts + ma.tv + ma.indels, (ma.s_end - ma.s_start) + ma.s_gaps);
    case 7:
      return identity_key(ma.ts + ma.tv + ma.s_gaps, ma.q_end - ma.q_start);
    case 8:
      return identity_key(ma.ts + ma.tv + ma.q_gaps, ma.s_end - ma.s_start);
    default:
      return 0;
  }
}

double triplet_entropy(const int64_t counts[64]) {
  int64_t n = 0;
  for (int i = 0; i < 64; ++i) n += counts[i];
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 64; ++i) {
    if (counts[i] == 0) continue;
    const double x = static_cast<double>(counts[i]) / static_cast<double>(n);
    sum += x * std::log(x);
  }
  return -sum / kLn2;
}

double triplet_mutual_information(const direct_table<int64_t>& pairs, const uint64_t met[64]) {
  // The cells in the order of the whole table's rows, so that the sum is the same double.
  int64_t n = 0;
  for (int r = 0; r < 64; ++r) {
    for (uint64_t m = met[r]; m != 0; m &= m - 1) n += pairs[r][__builtin_ctzll(m)];
  }
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (int r = 0; r < 64; ++r) {
    for (uint64_t m = met[r]; m != 0; m &= m - 1) {
      const int c = __builtin_ctzll(m);
      const double y = r == c ? static_cast<double>(pairs[r][c]) / static_cast<double>(n)
                              : statistics().word_probabilities[r][c];
      // A pair whose background probability is 0 adds its limit 0 rather than NaN.
      if (y > 0.0) sum += y * std::log(y);
    }
  }
  return sum / kLn2;
}

double triplet_mutual_information(const direct_table<int64_t>& pairs) {
  uint64_t met[64] = {};
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      if (pairs[r][c] != 0) met[r] |= uint64_t{1} << c;
    }
  }
  return triplet_mutual_information(pairs, met);
}

filter_tables& filter_tables_of(feature& f) {
  // The tables belong to the feature record, so a failure reports the feature allocation.
  if (f.filter == nullptr) f.filter = checked_new<filter_tables>("feature");
  return *f.filter;
}

ma_verdict compute_MA_features(int64_t score_threshold, filter_tables& tables, MA& ma,
                               const uint8_t* query, const uint8_t* second) {
  return judge_alignment(score_threshold, tables.view(), ma, query, second);
}

void filter_MA_list(ma_list& alignments, tuple_pool& tuples, filter_tables& tables,
                    int64_t score_threshold, int64_t threads, work_counts& counts,
                    const uint8_t* query_data, const sequence_set& second) {
  std::size_t length = 0;
  for (MA* ma = alignments.head; ma != nullptr && length < kParallelFilterFrom; ma = ma->next)
    ++length;
  std::vector<uint8_t> rejected;
  if (threads > 1 && length >= kParallelFilterFrom) {
    std::vector<MA*> records;
    try {
      for (MA* ma = alignments.head; ma != nullptr; ma = ma->next) records.push_back(ma);
      rejected.resize(records.size());
    } catch (const std::bad_alloc&) {
      allocation_error("records");
    }
    const auto blocks = static_cast<int64_t>((records.size() + kFilterBlock - 1) / kFilterBlock);
    compute_in_parallel(tables, score_threshold, counts, records, query_data, second,
                        std::min(threads, blocks), rejected);
  }
  ma_list kept;
  std::size_t i = 0;
  for (MA* ma = alignments.head; ma != nullptr; ++i) {
    MA* next = ma->next;
    const uint8_t* subject = second.data.data() + second.chunkstart[ma->chunk];
    const bool reject = rejected.empty()
                            ? compute_MA_features(score_threshold, tables, *ma, query_data,
                                                  subject) == ma_verdict::reject
                            : rejected[i] != 0;
    if (reject) {
      free_MA(ma, tuples);
    } else {
      kept.append(ma, ma);
    }
    ma = next;
  }
  if (kept.tail != nullptr) kept.tail->next = nullptr;
  alignments = kept;
}

void filter_strand_list(feature& f, const uint8_t* query_data, const sequence_set& second) {
  filter_MA_list(f.hits.alignments, f.hits.tuples, filter_tables_of(f), f.hits.score_threshold,
                 f.threads.after_scan(), f, query_data, second);
}

void radix_sort_MA(ma_list& list, int bit) { radix_sort(list, bit, single_record); }

void radix_sort_MA_groups(ma_list& list, int bit) { radix_sort(list, bit, group_run_end); }

void sort_MA_list(ma_list& alignments) {
  if (alignments.head == nullptr) return;
  if (params().gv_sort_code <= 19) {
    radix_sort_MA(alignments, kTopBit);
    return;
  }
  // Sorted within maximal runs of equal second-file chunk; the runs keep their order.
  ma_list out;
  for (MA* run = alignments.head; run != nullptr;) {
    MA* last = run;
    while (last->next != nullptr && last->next->chunk == run->chunk) last = last->next;
    MA* after = last->next;
    ma_list one_run{run, last};
    if (last != run) radix_sort_MA(one_run, kTopBit);
    out.append(one_run.head, one_run.tail);
    run = after;
  }
  out.tail->next = nullptr;
  alignments = out;
}

ma_list merge_strand_lists(ma_list& fwd, ma_list& rev) {
  // On equality the reverse record comes first.
  return params().gv_sort_code <= 19 ? merge_lists(fwd, rev, key_greater)
                                     : merge_lists(fwd, rev, chunk_then_key);
}

void MergeSort_MALists(ma_list list, result_list& result) {
  std::lock_guard<std::mutex> guard(result.lock);
  if (list.empty()) return;
  ma_list& all = result.alignments;
  if (all.empty()) {
    all = list;
  } else if (params().gv_sort_family == 0) {
    // On equality the record already in the result list stays first.
    all = merge_lists(list, all, key_greater);
  } else if (params().gv_sort_family == 2 || params().gv_sort_family == 5) {
    all = merge_lists(list, all, chunk_then_key);
  } else {
    insert_query_block(all, list.head, list.tail);
  }
}

}  // namespace velk
