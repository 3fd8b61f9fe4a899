// Filtering (score threshold, statistics, low-complexity test) and the sort orders of the
// alignment lists: per strand worker, strand merge, per query chunk and the result list.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/direct_table.h"
#include "hits/records.h"
#include "hits/work_counts.h"
#include "sequence/fasta.h"

namespace velk {

struct feature;
struct filter_tables;

// The global result list. Thread rule: MergeSort_MALists holds `lock` for its whole run;
// the main thread reads the list only after joining the workers.
struct result_list {
  std::mutex lock;
  ma_list alignments;
};

// The criterion key of a record (-s last digit): larger keys sort first. Criterion 4
// reads gv_first_chunk_sizes.
int64_t criterion_key(const MA& ma);

double triplet_entropy(const int64_t counts[64]);
double triplet_mutual_information(const direct_table<int64_t>& pairs);
// The same from the cells that `met` marks (bit c of word r: pairs[r][c] above 0), which
// are every cell above 0.
double triplet_mutual_information(const direct_table<int64_t>& pairs, const uint64_t met[64]);

// What the filter does with a record (reject at or below the score threshold, or below the
// entropy minimum).
enum class ma_verdict { keep = 0, reject = 1 };

// The feature's filter tables, made at its first filter.
filter_tables& filter_tables_of(feature& f);

// Fills the statistics, entropy and mutual information of `ma` (counting its triplets in
// `tables`) and says whether the filter keeps it: above `score_threshold` and not below the
// entropy minimum.
ma_verdict compute_MA_features(int64_t score_threshold, filter_tables& tables, MA& ma,
                               const uint8_t* query, const uint8_t* second);

// Drops the records of `alignments` that compute_MA_features rejects (their tuples go back to
// `tuples`); keeps the rest in order. A long list is judged by up to `threads` threads (the
// caller's own among them, strand_threads::after_scan); the time of the others counts as
// counts.time_postproc.
void filter_MA_list(ma_list& alignments, tuple_pool& tuples, filter_tables& tables,
                    int64_t score_threshold, int64_t threads, work_counts& counts,
                    const uint8_t* query_data, const sequence_set& second);

// filter_MA_list on a strand's feature: its list and tuples, its filter tables, its score
// threshold, the threads its scan kept busy and its counts.
void filter_strand_list(feature& f, const uint8_t* query_data, const sequence_set& second);

// Stable descending radix sort on bits `bit` .. 0 of the criterion key (bit is 2^30's
// position: pass 30).
void radix_sort_MA(ma_list& list, int bit);
// The same, moving runs of equal group key (-s tens digit) as blocks.
void radix_sort_MA_groups(ma_list& list, int bit);

// The strand worker's sort of its alignment list.
void sort_MA_list(ma_list& alignments);

// Merges the forward and the reverse strand's lists (their records are relinked; the two
// lists are left to be reset).
ma_list merge_strand_lists(ma_list& fwd, ma_list& rev);

// Merges one query chunk's list into the result list, under its lock.
void MergeSort_MALists(ma_list list, result_list& result);

}  // namespace velk
