/*
 * Checks how alignment records, linked through their next pointers, are given sort keys, sorted,
 * merged and filtered. The sorting tests build small lists by hand, run one stage on them and
 * compare the resulting order and tail; one later test chains the stages as a query worker does:
 * sort each strand, merge the strands, reorder the blocks, merge into the result. The filter tests
 * compute statistics from short sequences and check which records survive. The sort code and the
 * background probabilities are global state, so a test has to set them before it calls the code
 * that reads them.
 */
#include "output/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "align/alignment_stats.h"
#include "base/parallel.h"
#include "base/parameters.h"
#include "hits/records.h"
#include "hits/work_counts.h"
#include "stats/hit_criterion.h"
#include "support/clean_state.h"

namespace velk {
namespace {

// Keeps the three parameters consistent: the tens give the family and the last digit the
// criterion, so 70 becomes family 7 with criterion 0. Changing the code alone would leave the
// other two at their former values.
void set_sort_code(int64_t v) {
  mutable_params().gv_sort_code = v;
  mutable_params().gv_sort_family = v / 10;
  mutable_params().gv_sort_criterion = v % 10;
}

// Records of one test, with stable addresses; lists are linked by hand.
class Records {
 public:
  MA* add(int64_t score, int64_t chunk = 0, int64_t q_chunk = 0, int8_t reverse = 0) {
    MA& m = store_.emplace_back();
    m.score = score;
    m.chunk = chunk;
    m.q_chunk = q_chunk;
    m.reverse = reverse;
    return &m;
  }

 private:
  // Growing a deque at its end leaves the existing elements where they are. A vector could move
  // them on reallocation, and the pointers handed out by add and stored in the lists would dangle.
  std::deque<MA> store_;
};

// Links the records in the given order; the last one ends the list.
ma_list link(const std::vector<MA*>& order) {
  ma_list l;
  for (MA* m : order) l.append(m, m);
  // The end is written explicitly because a record may be linked more than once in a test and
  // still carry the next pointer of its former place.
  if (l.tail != nullptr) l.tail->next = nullptr;
  return l;
}

std::vector<MA*> walk(MA* head) {
  std::vector<MA*> v;
  // The bound turns a list that loops back on itself into a failed comparison instead of an
  // endless test.
  for (MA* m = head; m != nullptr && v.size() < 1000; m = m->next) v.push_back(m);
  return v;
}

// Order and tail are checked separately, since a merge can link the records correctly and still
// leave the tail on the wrong one. An empty list must have a null tail as well as a null head.
void expect_list(MA* head, MA* tail, const std::vector<MA*>& expected) {
  EXPECT_EQ(walk(head), expected);
  if (expected.empty()) {
    EXPECT_EQ(tail, nullptr);
  } else {
    EXPECT_EQ(tail, expected.back());
  }
}

class SortingTest : public velk_test::clean_state {
 protected:
  Records r;
};

// The record fields the criterion keys read.
struct key_fields {
  int64_t q_start = 0, s_start = 0, q_end = 0, s_end = 0, score = 0;
  float entropy = 0.0f, mutual_information = 0.0f;
  int64_t ts = 0, tv = 0, indels = 0, s_gaps = 0, q_gaps = 0, q_chunk = 0;
  int8_t reverse = 0;

  MA record() const {
    MA m{};
    m.q_start = q_start, m.s_start = s_start, m.q_end = q_end, m.s_end = s_end;
    m.score = score, m.entropy = entropy, m.mutual_information = mutual_information;
    m.ts = ts, m.tv = tv, m.indels = indels, m.s_gaps = s_gaps, m.q_gaps = q_gaps;
    m.q_chunk = q_chunk, m.reverse = reverse;
    return m;
  }
};

TEST_F(SortingTest, CriterionKeysFollowTheirDefinitions) {
  // Static storage keeps the sizes alive after the test body ends, in case the parameter still
  // refers to them then.
  static const int64_t chunk_sizes[] = {500, 1000};
  mutable_params().gv_first_chunk_sizes = chunk_sizes;
  // Worked rows: forward criterion 4 in query chunk 1 gives 1000 - 900 = 100. Criterion 6 counts
  // 90 + 10 = 100 columns with 1 + 2 + 3 = 6 differences, hence 940; with one difference in 3
  // columns the loss 1000/3 is floored to 333, hence 667. Criterion 7 has 20 positions and 1 + 1 +
  // 1 differences, hence 850. An interval without columns yields 1000 rather than a division by
  // zero.
  const struct {
    int criterion;
    key_fields ma;
    int64_t key;
    const char* what;
  } cases[] = {
      {0, {.score = 77}, 77, "score"},
      {0, {.score = -3}, -3, "negative score"},
      {1, {.entropy = 1.2345f}, 1234, "entropy truncated"},
      {1, {.entropy = 6.0f}, 6000, "largest entropy"},
      {2, {.mutual_information = -0.0015f}, -1, "truncated toward zero"},
      {2, {.mutual_information = -2.0f}, -2000, "mutual information"},
      {2, {.mutual_information = 0.0f}, 0, "no information"},
      {3, {.score = 7, .entropy = 1.5f}, 10, "score times entropy truncated"},
      {4, {.q_start = 42, .q_end = 900, .q_chunk = 1, .reverse = 1}, 42, "reverse: q_start"},
      {4, {.q_start = 42, .q_end = 900, .q_chunk = 1}, 100, "forward: chunk size - q_end"},
      {4, {.q_start = 0, .q_end = 500, .q_chunk = 0}, 0, "forward, ends at chunk end"},
      {5, {.s_start = 0}, 2147483647, "s_start 0 is the largest"},
      {5, {.s_start = 10}, 2147483637, "s_start 10"},
      {6,
       {.s_start = 0, .s_end = 90, .ts = 1, .tv = 2, .indels = 3, .s_gaps = 10},
       940,
       "alignment identity"},
      {6, {.s_start = 5, .s_end = 7, .indels = 1, .s_gaps = 1}, 667, "floor of 1000/3"},
      {6, {.s_start = 5, .s_end = 5}, 1000, "no column"},
      {7,
       {.q_start = 10, .q_end = 30, .ts = 1, .tv = 1, .s_gaps = 1, .q_gaps = 9},
       850,
       "first-file identity uses s_gaps"},
      {7, {.q_start = 3, .q_end = 3, .ts = 1}, 1000, "empty first-file interval"},
      {8,
       {.s_start = 0, .s_end = 40, .ts = 1, .tv = 1, .s_gaps = 9, .q_gaps = 2},
       900,
       "second-file identity uses q_gaps"},
      {8, {.s_start = 0, .s_end = 0, .tv = 1}, 1000, "empty second-file interval"},
  };
  for (const auto& c : cases) {
    // The criterion is set directly, without a family, because the key is expected to depend on
    // the criterion digit and the record.
    mutable_params().gv_sort_criterion = c.criterion;
    EXPECT_EQ(criterion_key(c.ma.record()), c.key) << c.what;
  }
}

TEST_F(SortingTest, RadixSortIsStableAndDescending) {
  set_sort_code(0);
  MA* a9 = r.add(9);
  MA* b5 = r.add(5);
  MA* c9 = r.add(9);
  MA* d1 = r.add(1);
  MA* e5 = r.add(5);
  MA* f5 = r.add(5);
  // The equal keys are interleaved on purpose: 9 occurs as a9 then c9, and 5 as b5, e5, f5, so a
  // sort that reversed or mixed ties at some bit would show up in the expected order.
  ma_list l = link({b5, a9, e5, d1, c9, f5});
  radix_sort_MA(l, 30);
  expect_list(l.head, l.tail, {a9, c9, b5, e5, f5, d1});

  MA* single = r.add(3);
  ma_list one = link({single});
  radix_sort_MA(one, 30);
  expect_list(one.head, one.tail, {single});

  ma_list none;
  radix_sort_MA(none, 30);
  expect_list(none.head, none.tail, {});
}

TEST_F(SortingTest, RadixSortComparesOnlyTheLow31Bits) {
  set_sort_code(0);
  // Bit 31 lies above the starting bit 30 and is ignored, which leaves 3; the record therefore
  // lands between 5 and 1 although its full score is by far the largest.
  MA* big = r.add((int64_t{1} << 31) + 3);  // sorts as 3
  MA* five = r.add(5);
  MA* one = r.add(1);
  ma_list l = link({big, one, five});
  radix_sort_MA(l, 30);
  expect_list(l.head, l.tail, {five, big, one});
}

TEST_F(SortingTest, NegativeMutualInformationKeysSortBeforeZero) {
  set_sort_code(2);
  // The keys are 0, -1, -2, 0, -1. In two's complement the low 31 bits of -1 are 2147483647 and
  // those of -2 are 2147483646, so in descending order -1 precedes -2, and 0 comes last.
  const float values[] = {0.0f, -0.001f, -0.002f, 0.0f, -0.001f};
  std::vector<MA*> in;
  for (float v : values) {
    in.push_back(r.add(0));
    in.back()->mutual_information = v;
  }
  ma_list l = link(in);
  radix_sort_MA(l, 30);
  expect_list(l.head, l.tail, {in[1], in[4], in[2], in[0], in[3]});
}

TEST_F(SortingTest, SecondFilePositionZeroComesFirst) {
  set_sort_code(5);
  std::vector<MA*> in;
  // Criterion 5 subtracts the position from 2147483647, so the descending sort lists positions in
  // ascending order: 0 has the largest key, then 3, then 5.
  for (int64_t s : {5, 0, 3}) {
    in.push_back(r.add(0));
    in.back()->s_start = s;
  }
  ma_list l = link(in);
  radix_sort_MA(l, 30);
  expect_list(l.head, l.tail, {in[1], in[2], in[0]});
}

TEST_F(SortingTest, GroupBlocksAreOrderedByTheirFirstRecord) {
  set_sort_code(70);  // group key: second-file chunk
  MA* c1a = r.add(20, 1);
  MA* c1b = r.add(50, 1);
  MA* c0a = r.add(10, 0);
  MA* c0b = r.add(3, 0);
  MA* c2a = r.add(30, 2);
  MA* c2b = r.add(1, 2);
  MA* c3 = r.add(20, 3);
  // Neighbours with equal chunk form a block whose key is that of its first record: 20, 10, 30 and
  // 20. The 50 inside the first block has no influence, and the two blocks with key 20 keep their
  // input order.
  ma_list l = link({c1a, c1b, c0a, c0b, c2a, c2b, c3});
  radix_sort_MA_groups(l, 30);
  expect_list(l.head, l.tail, {c2a, c2b, c1a, c1b, c3, c0a, c0b});
}

TEST_F(SortingTest, GroupKeysByFamily) {
  // The rows show what separates blocks: the query chunk for families 4 and 6, the second-file
  // chunk for 5 and 7, and either of them for 8. Each pair differs in just one of the two, so a
  // swap reveals that this one splits.
  const struct {
    int64_t sort_code;
    bool same_block;  // do records (q 0, c 1) and (q 0, c 2) form one block?
    bool split_by_q;  // are (q 0, c 1) and (q 1, c 1) split apart?
  } cases[] = {{40, true, true},
               {60, true, true},
               {50, false, false},
               {70, false, false},
               {80, false, true}};
  for (const auto& c : cases) {
    set_sort_code(c.sort_code);
    Records rs;
    // Scores 1 then 5: as one block the pair keeps its order, as two blocks 5 goes first.
    MA* x = rs.add(1, 1, 0);
    MA* y = rs.add(5, 2, 0);
    ma_list l = link({x, y});
    radix_sort_MA_groups(l, 30);
    const std::vector<MA*> kept{x, y}, swapped{y, x};
    EXPECT_EQ(walk(l.head), c.same_block ? kept : swapped) << c.sort_code;
    MA* u = rs.add(1, 1, 0);
    MA* v = rs.add(5, 1, 1);
    ma_list m = link({u, v});
    radix_sort_MA_groups(m, 30);
    const std::vector<MA*> split{v, u}, joined{u, v};
    EXPECT_EQ(walk(m.head), c.split_by_q ? split : joined) << c.sort_code;
  }
}

// Blocks of one group that a split brings next to each other travel on as one block,
// classified by the key of its first record.
TEST_F(SortingTest, GroupBlocksJoinedBySplitStayJoined) {
  set_sort_code(70);
  MA* a2 = r.add(2, 0);
  MA* b0 = r.add(0, 1);
  MA* a3 = r.add(3, 0);
  // The keys are 2, 0 and 3. Bit 1 moves the records with 2 and 3 together, and as they share
  // chunk 0 they go on as one block with key 2. Bit 0 would have put 3 before 2 had they stayed
  // separate.
  ma_list l = link({a2, b0, a3});
  radix_sort_MA_groups(l, 30);
  expect_list(l.head, l.tail, {a2, a3, b0});
}

TEST_F(SortingTest, StrandWorkerSortsWholeListOrRunsOfEqualChunk) {
  for (int64_t code : {0, 10, 20, 70}) {
    set_sort_code(code);
    Records rs;
    MA* c0a = rs.add(5, 0);
    MA* c0b = rs.add(9, 0);
    MA* c1 = rs.add(3, 1);
    MA* c2a = rs.add(1, 2);
    MA* c2b = rs.add(7, 2);
    MA* c2c = rs.add(4, 2);
    MA* c0c = rs.add(8, 0);
    // Chunk 0 occurs in two runs on purpose. Up to code 19 the whole list is sorted by key, so the
    // chunks mix; from 20 on each run is sorted in place, and the trailing 8 must stay last
    // instead of joining the first run.
    ma_list l = link({c0a, c0b, c1, c2a, c2b, c2c, c0c});
    sort_MA_list(l);
    if (code <= 19) {
      expect_list(l.head, l.tail, {c0b, c0c, c2b, c0a, c2c, c1, c2a});
    } else {
      expect_list(l.head, l.tail, {c0b, c0a, c1, c2b, c2c, c2a, c0c});
    }
  }
}

TEST_F(SortingTest, StrandMergeTakesReverseRecordOnTies) {
  set_sort_code(0);
  MA* f9 = r.add(9);
  MA* f5a = r.add(5);
  MA* f5b = r.add(5);
  MA* r9 = r.add(9, 0, 0, 1);
  MA* r5 = r.add(5, 0, 0, 1);
  MA* r1 = r.add(1, 0, 0, 1);
  ma_list fwd = link({f9, f5a, f5b});
  ma_list rev = link({r9, r5, r1});
  // At 9 and at 5 both strands offer the same key, and the reverse record goes first each time.
  // The order within a strand is unchanged, so f5a still precedes f5b.
  const ma_list merged = merge_strand_lists(fwd, rev);
  expect_list(merged.head, merged.tail, {r9, f9, r5, f5a, f5b, r1});
}

TEST_F(SortingTest, StrandMergeByChunkFirstFromCode20) {
  set_sort_code(20);
  MA* f0 = r.add(3, 0);
  MA* f1 = r.add(9, 1);
  MA* r0 = r.add(5, 0, 0, 1);
  MA* r1 = r.add(2, 1, 0, 1);
  MA* r2 = r.add(7, 2, 0, 1);
  ma_list fwd = link({f0, f1});
  ma_list rev = link({r0, r1, r2});
  // The chunk decides before the key: f0 with score 3 precedes f1 with score 9 because chunk 0
  // comes first. Inside a chunk the higher key wins, whichever strand it is on, as r0 over f0 and
  // f1 over r1 show.
  const ma_list merged = merge_strand_lists(fwd, rev);
  expect_list(merged.head, merged.tail, {r0, f0, f1, r1, r2});
}

TEST_F(SortingTest, StrandMergeWithAnEmptySideReturnsTheOther) {
  for (int64_t code : {0, 70}) {
    set_sort_code(code);
    Records rs;
    MA* x = rs.add(1);
    MA* y = rs.add(8);  // out of order: an empty side leaves the list as it is
    for (bool forward_empty : {true, false}) {
      ma_list fwd, rev;
      (forward_empty ? rev : fwd) = link({x, y});
      const ma_list merged = merge_strand_lists(fwd, rev);
      expect_list(merged.head, merged.tail, {x, y});
    }
    // With both sides empty the merge must return a null head and a null tail, without reading a
    // record.
    ma_list fwd, rev;
    const ma_list merged = merge_strand_lists(fwd, rev);
    expect_list(merged.head, merged.tail, {});
  }
}

TEST_F(SortingTest, ResultMergeByKeyKeepsEarlierRecordsFirstOnTies) {
  set_sort_code(0);
  MA* old9 = r.add(9);
  MA* old5 = r.add(5);
  MA* new9 = r.add(9, 0, 1);
  MA* new7 = r.add(7, 0, 1);
  MA* new1 = r.add(1, 0, 1);
  result_list result;
  // Merging an empty list is tried on an empty result here and on a filled one at the end; neither
  // may change the result.
  MergeSort_MALists(ma_list{}, result);
  expect_list(result.alignments.head, result.alignments.tail, {});
  ma_list a = link({old9, old5});
  MergeSort_MALists(a, result);
  expect_list(result.alignments.head, result.alignments.tail, {old9, old5});
  ma_list b = link({new9, new7, new1});
  MergeSort_MALists(b, result);
  // On a tie the record already in the result stays in front, so old9 precedes new9. Query chunk
  // numbers play no part in this order.
  expect_list(result.alignments.head, result.alignments.tail, {old9, new9, new7, old5, new1});
  MergeSort_MALists(ma_list{}, result);
  expect_list(result.alignments.head, result.alignments.tail, {old9, new9, new7, old5, new1});
}

TEST_F(SortingTest, ResultMergeByChunkThenKeyForFamilies2And5) {
  for (int64_t code : {20, 50}) {
    set_sort_code(code);
    Records rs;
    MA* old0 = rs.add(5, 0, 0);
    MA* old2 = rs.add(9, 2, 0);
    MA* new0 = rs.add(5, 0, 1);
    MA* new1 = rs.add(1, 1, 1);
    MA* new2 = rs.add(10, 2, 1);
    result_list result;
    ma_list a = link({old0, old2});
    MergeSort_MALists(a, result);
    ma_list b = link({new0, new1, new2});
    MergeSort_MALists(b, result);
    // Chunks ascend and keys descend within a chunk. In chunk 0 the tie at 5 keeps old0 ahead,
    // while in chunk 2 the new record with 10 passes the old one with 9.
    expect_list(result.alignments.head, result.alignments.tail, {old0, new0, new1, new2, old2});
  }
}

TEST_F(SortingTest, ResultBlocksPerQueryChunk) {
  // The four places an incoming list can take in a result ordered by query chunk. The list is
  // inserted as a whole and scores are not compared, which is why several of the lists below are
  // deliberately out of score order.
  enum placement { kAppend, kPrepend, kInsert, kInsertAtEqualHead };
  for (int64_t code : {10, 30, 40, 60, 70, 80}) {
    set_sort_code(code);
    for (placement p : {kAppend, kPrepend, kInsert, kInsertAtEqualHead}) {
      Records rs;
      std::vector<MA*> existing;
      std::vector<MA*> incoming;
      std::vector<MA*> expected;
      if (p == kAppend) {
        existing = {rs.add(1, 0, 0), rs.add(9, 0, 0)};
        incoming = {rs.add(5, 0, 1)};
        expected = {existing[0], existing[1], incoming[0]};
      } else if (p == kPrepend) {
        existing = {rs.add(1, 0, 2)};
        incoming = {rs.add(5, 0, 0), rs.add(7, 0, 1)};  // its last q_chunk still below 2
        expected = {incoming[0], incoming[1], existing[0]};
      } else if (p == kInsert) {
        existing = {rs.add(1, 0, 0), rs.add(2, 0, 2)};
        incoming = {rs.add(5, 0, 1), rs.add(3, 0, 1)};
        expected = {existing[0], incoming[0], incoming[1], existing[1]};
      } else {
        existing = {rs.add(1, 0, 1), rs.add(2, 0, 2)};
        // Equal query chunks put the incoming list in front of the existing head, the opposite of
        // the tie rule in the merge by key.
        incoming = {rs.add(5, 0, 1)};
        expected = {incoming[0], existing[0], existing[1]};
      }
      result_list result;
      ma_list a = link(existing);
      MergeSort_MALists(a, result);
      ma_list b = link(incoming);
      // Well-formed input must not trigger the corruption warning, so the captured error output
      // has to be empty.
      testing::internal::CaptureStderr();
      MergeSort_MALists(b, result);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      SCOPED_TRACE("code " + std::to_string(code) + " placement " + std::to_string(p));
      expect_list(result.alignments.head, result.alignments.tail, expected);
    }
  }
}

TEST_F(SortingTest, CorruptedQueryChunkListIsReportedAndRelinked) {
  set_sort_code(70);
  MA* q0 = r.add(1, 0, 0);
  MA* q2 = r.add(1, 0, 2);
  MA* q1 = r.add(4, 0, 1);
  MA* stray = r.add(8, 0, 1);
  result_list result;
  ma_list a = link({q0, q2});
  MergeSort_MALists(a, result);
  // The list handed over ends at q1, yet q1 still points to another record. It is built by hand
  // because link would clear that pointer.
  q1->next = stray;
  testing::internal::CaptureStderr();
  MergeSort_MALists(ma_list{q1, q1}, result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            R"(* Warning : "MergeSort_MALists() : \"query chunk sorted\" list is corrupted")"
            " \n");
  // The incoming tail is linked on to q2, which overwrites its pointer to stray; stray therefore
  // drops out of the result while the surrounding order stays intact.
  expect_list(result.alignments.head, result.alignments.tail, {q0, q1, q2});
}

// The default order (-s 70), with the per-chunk lists built as a query worker builds them.
TEST_F(SortingTest, DefaultOrderGroupsByQueryChunkThenChunkBlocks) {
  set_sort_code(70);
  struct scored {
    int64_t score, chunk;
  };
  // Follows one query chunk through the stages. Each strand must be sorted before the merge, and
  // the block step must come after it, since a block's key is that of its first record once both
  // strands are combined.
  auto chunk_list = [&](int64_t q, const std::vector<scored>& forward,
                        const std::vector<scored>& reverse, result_list& result) {
    ma_list fwd, rev;
    for (int strand = 0; strand < 2; ++strand) {
      std::vector<MA*> v;
      for (const scored& s : strand == 0 ? forward : reverse) {
        v.push_back(r.add(s.score, s.chunk, q, static_cast<int8_t>(strand)));
      }
      ma_list& l = strand == 0 ? fwd : rev;
      l = link(v);
      if (l.head != nullptr) sort_MA_list(l);
    }
    ma_list merged = merge_strand_lists(fwd, rev);
    // Only families above 4 reorder blocks in this chain; for the others the output of the strand
    // merge goes straight into the result.
    if (params().gv_sort_family > 4) radix_sort_MA_groups(merged, 30);
    MergeSort_MALists(merged, result);
  };
  result_list result;
  // Query chunk 1 is delivered before query chunk 0, so the second call has to place its records
  // in front of those already there.
  chunk_list(1, {{5, 1}}, {{8, 0}, {100, 0}}, result);
  chunk_list(0, {{10, 0}, {40, 0}, {60, 1}, {20, 1}, {30, 2}}, {{50, 0}, {35, 2}, {70, 2}}, result);
  std::vector<int64_t> scores, q_chunks, chunks;
  for (MA* m : walk(result.alignments.head)) {
    scores.push_back(m->score);
    q_chunks.push_back(m->q_chunk);
    chunks.push_back(m->chunk);
  }
  // For query chunk 0 the strand merge gives 50, 40, 10, then 60, 20, then 70, 35, 30. Ordering
  // these blocks by their first scores puts 70 first, then 60, then 50. In query chunk 1 the block
  // starting with 100 likewise passes the one holding 5.
  EXPECT_EQ(scores, (std::vector<int64_t>{70, 35, 30, 60, 20, 50, 40, 10, 100, 8, 5}));
  EXPECT_EQ(q_chunks, (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(chunks, (std::vector<int64_t>{2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 1}));
  // Within chunk 2 of query chunk 0, 35 (reverse) and 30 (forward) come from both strands.
  EXPECT_EQ(walk(result.alignments.head)[1]->reverse, 1);
  EXPECT_EQ(walk(result.alignments.head)[2]->reverse, 0);
  // A null tail has to stop the test here, because the next checks dereference it.
  ASSERT_NE(result.alignments.tail, nullptr);
  EXPECT_EQ(result.alignments.tail->score, 5);
  EXPECT_EQ(result.alignments.tail->next, nullptr);
}

TEST(TripletEntropy, BitsOfTheTrinucleotideDistribution) {
  // Counts are turned into shares first: 1 and 3 give 1/4 and 3/4, so 0.25 * 2 + 0.75 * 0.415 is
  // about 0.811 bits. No counts at all must yield 0, not a division by zero.
  const struct {
    std::vector<std::pair<int, int64_t>> counts;
    double bits;
  } cases[] = {
      {{}, 0.0},
      {{{5, 17}}, 0.0},
      {{{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 2.0},
      {{{10, 1}, {20, 3}}, 0.8112781244591328},
  };
  for (const auto& c : cases) {
    int64_t counts[64] = {};
    for (auto [i, n] : c.counts) counts[i] = n;
    EXPECT_NEAR(triplet_entropy(counts), c.bits, 1e-12);
  }
  int64_t uniform[64];
  for (int64_t& n : uniform) n = 3;
  // Equal counts in all 64 cells give the maximum, log2(64) = 6 bits.
  EXPECT_NEAR(triplet_entropy(uniform), 6.0, 1e-12);
}

TEST(TripletMutualInformation, DiagonalByCountsOthersByBackground) {
  // The background is read from the global statistics and is not an argument, so the table must be
  // in place before the first call.
  mutable_statistics().word_probabilities = int_directtable<double>(64, 64);
  for (int i = 0; i < 64 * 64; ++i)
    mutable_statistics().word_probabilities.data()[i] = 1.0 / 4096.0;
  mutable_statistics().word_probabilities[1][2] = 0.5;
  mutable_statistics().word_probabilities[4][5] = 0.0;
  direct_table<int64_t> pairs(64, 64);
  std::fill_n(pairs.data(), 64 * 64, 0);
  EXPECT_EQ(triplet_mutual_information(pairs), 0.0);
  pairs[3][3] = 1;
  pairs[1][2] = 7;  // y = 0.5, not 7/8
  // The total is 8. The diagonal cell uses its own share, 1/8 * log2(1/8) = -0.375, while the
  // other cell uses its background of 0.5, giving 0.5 * log2(0.5) = -0.5.
  EXPECT_NEAR(triplet_mutual_information(pairs), -0.375 - 0.5, 1e-12);
  pairs[4][5] = 2;  // a background probability of 0 adds nothing
  // The two added pairs still raise the total to 10, so the diagonal share falls from 1/8 to 1/10
  // although their own cell contributes nothing.
  EXPECT_NEAR(triplet_mutual_information(pairs), 0.1 * std::log2(0.1) - 0.5, 1e-12);
}

constexpr uint8_t A = 0, C = 1, G = 2, T = 3;

// Query ACGTACGTACGT; second file chunk 0 has a mismatch every third column (never three
// matching columns in a row), chunk 1 (at offset 12) equals the query.
class FilterTest : public velk_test::clean_state {
 protected:
  void SetUp() override {
    clean_state::SetUp();
    mutable_statistics().word_probabilities = int_directtable<double>(64, 64);
    for (int i = 0; i < 64 * 64; ++i)
      mutable_statistics().word_probabilities.data()[i] = 1.0 / 4096.0;
    score_threshold = 50;
    query = {A, C, G, T, A, C, G, T, A, C, G, T};
    second.data = {A, C, A, T, A, A, G, T, C, C, G, C,   // chunk 0
                   A, C, G, T, A, C, G, T, A, C, G, T};  // chunk 1
    second.size = 24;
    second.nbchunks = 2;
    second.chunksize = {12, 12};
    second.chunkstart = {0, 12};
  }
  void TearDown() override {
    for (MA* m = alignments.head; m != nullptr;) {
      // The successor is read before the record is released, since its next pointer must not be
      // used afterwards.
      MA* next = m->next;
      free_MA(m, tuples);
      m = next;
    }
    clean_state::TearDown();
  }

  // One tuple on diagonal 0 covering columns 0..size (exclusive), appended to the list.
  MA* add(int64_t score, int64_t chunk, int64_t size) {
    // The record belongs to the fixture's list from here on, and TearDown releases what the list
    // still holds.
    MA* m = new MA{};
    m->tuples = CreateTuple(tuples, size, 0, size);
    m->q_end = m->s_end = size;
    m->score = score;
    m->chunk = chunk;
    if (alignments.tail != nullptr) {
      alignments.tail->next = m;
    } else {
      alignments.head = m;
    }
    alignments.tail = m;
    return m;
  }

  // Runs filter_MA_list on the fixture's list with up to `threads` threads.
  void filter(int64_t threads = 1) {
    // The list head and tail may change in this call, so tests read the survivors from alignments
    // afterwards and not from their own pointers.
    filter_MA_list(alignments, tuples, tables, score_threshold, threads, counts, query.data(),
                   second);
  }

  // What the filter reads of a strand, and nothing else of a feature.
  ma_list alignments;
  tuple_pool tuples;
  filter_tables tables;
  int64_t score_threshold = 0;
  work_counts counts;
  std::vector<uint8_t> query;
  sequence_set second;
};

TEST_F(FilterTest, StatisticsAreClearedAndRecomputed) {
  mutable_params().gv_entropy_min = 0.0;
  MA* m = add(100, 0, 12);
  // Nonzero leftovers are planted in the record and the tables; the exact values checked below can
  // only come out if they are cleared before counting.
  m->ts = m->tv = m->indels = m->s_gaps = 7;
  m->triplet_mutations[0] = m->s_triplet_mutations[1] = 7;
  tables.triplet_match[5] = tables.triplet_count1[9] = 7;
  tables.triplet_pairs[6][6] = 1000;  // as an alignment before leaves it, marked
  // Row 6 keeps one bit for each column, so bit 6 marks cell [6][6]. Count and mark are planted
  // together and must both be gone afterwards.
  tables.pairs_met[6] |= uint64_t{1} << 6;
  EXPECT_EQ(compute_MA_features(score_threshold, tables, *m, query.data(), second.data.data()),
            ma_verdict::keep);
  // The mismatches are G/A, C/A, A/C and T/C at columns 2, 5, 8 and 11: two transitions and two
  // transversions. All four columns leave remainder 2 when divided by 3, which is why position 2
  // counts 4 and the others 0.
  EXPECT_EQ(m->ts, 2);
  EXPECT_EQ(m->tv, 2);
  EXPECT_EQ(m->indels, 0);
  EXPECT_EQ(m->s_gaps, 0);
  EXPECT_EQ(m->triplet_mutations[0], 0);
  EXPECT_EQ(m->triplet_mutations[2], 4);
  EXPECT_EQ(m->s_triplet_mutations[1], 0);
  EXPECT_EQ(m->s_triplet_mutations[2], 4);
  EXPECT_EQ(tables.triplet_pairs[6][6], 0);
  EXPECT_EQ(tables.pairs_met[6] & (uint64_t{1} << 6), 0u);
  EXPECT_EQ(m->entropy, 0.0f);  // no three matching columns in a row
  mutable_params().gv_entropy_min = 2.8;
  EXPECT_EQ(compute_MA_features(score_threshold, tables, *m, query.data(), second.data.data()),
            ma_verdict::reject);
}

TEST_F(FilterTest, EntropyAndMutualInformationOfAnExactRepeat) {
  mutable_params().gv_entropy_min = 2.0;
  // Ten matching columns hold 8 overlapping triplets, so each of the four kinds has share 1/4.
  // That gives 2 bits of entropy and, on the diagonal, 4 * 0.25 * log2(0.25) = -2. An entropy
  // equal to the minimum is kept.
  MA* m = add(100, 1, 10);  // ACGTACGTAC: ACG, CGT, GTA, TAC twice each
  EXPECT_EQ(compute_MA_features(score_threshold, tables, *m, query.data(), second.data.data() + 12),
            ma_verdict::keep);
  EXPECT_EQ(m->entropy, 2.0f);
  EXPECT_EQ(m->mutual_information, -2.0f);
  mutable_params().gv_entropy_min = 2.8;
  EXPECT_EQ(compute_MA_features(score_threshold, tables, *m, query.data(), second.data.data() + 12),
            ma_verdict::reject);
}

// Alignments one after the other on the same tables: each one's tables and mutual
// information are those of fresh tables, nothing is left over from the one before, and the
// marked cells give the very double the whole pair table gives.
TEST_F(FilterTest, MutualInformationReadsOnlyTheCellsTheAlignmentMet) {
  mutable_params().gv_entropy_min = 0.0;
  // A fixed seed gives the same background values on each run, so a failure can be reproduced.
  std::mt19937 random(5);
  auto& wp = mutable_statistics().word_probabilities;
  wp = int_directtable<double>(64, 64);
  for (int i = 0; i < 64 * 64; ++i) wp.data()[i] = (1.0 + static_cast<double>(random() % 97)) / 5e5;
  // A shorter alignment follows a longer one, so cells left uncleared would show up as extra
  // counts. Length 3 is the smallest that still holds a triplet.
  for (const int64_t length : {12, 10, 12, 3}) {
    MA* m = add(100, 0, length);
    compute_MA_features(score_threshold, tables, *m, query.data(), second.data.data());
    filter_tables fresh;
    // The copy gives both runs the same alignment, so any difference between them must come from
    // the reused tables.
    MA again = *m;
    compute_MA_features(score_threshold, fresh, again, query.data(), second.data.data());
    EXPECT_TRUE(std::equal(fresh.triplet_pairs.data(), fresh.triplet_pairs.data() + 64 * 64,
                           tables.triplet_pairs.data()))
        << length;
    EXPECT_TRUE(std::equal(fresh.pairs_met, fresh.pairs_met + 64, tables.pairs_met)) << length;
    EXPECT_EQ(m->mutual_information, again.mutual_information) << length;
    // The two sums are compared for exact equality. Floating-point addition depends on order, so
    // the marked cells must be visited in the same order as in the full table.
    EXPECT_EQ(triplet_mutual_information(tables.triplet_pairs, tables.pairs_met),
              triplet_mutual_information(tables.triplet_pairs))
        << length;
  }
}

TEST_F(FilterTest, DropsRejectedRecordsAndKeepsTheOrder) {
  // With threshold 50 a score of 50 is dropped and 51 kept. At length 10, records in chunk 0 have
  // entropy 0 and those in chunk 1 have 2, so a minimum of 2.8 drops both and 2.0 keeps chunk 1;
  // there the 40 fails on its score.
  const struct {
    double entropy_min;
    std::vector<std::pair<int64_t, int64_t>> records;  // (score, chunk)
    std::vector<int> kept;
    const char* what;
  } cases[] = {
      {0.0, {{50, 1}, {51, 1}, {51, 0}}, {1, 2}, "threshold score rejected, one above kept"},
      {2.8, {{100, 0}, {100, 1}}, {}, "every record rejected"},
      {2.0, {{100, 0}, {100, 1}, {40, 1}, {100, 1}}, {1, 3}, "chunk 1 read at its own start"},
  };
  for (const auto& c : cases) {
    mutable_params().gv_entropy_min = c.entropy_min;
    std::vector<MA*> made;
    for (auto [score, chunk] : c.records) made.push_back(add(score, chunk, 10));
    std::vector<MA*> expected;
    for (int i : c.kept) expected.push_back(made[i]);
    filter();
    SCOPED_TRACE(c.what);
    expect_list(alignments.head, alignments.tail, expected);
    TearDown();
    // TearDown frees the records but leaves these pointers set. Without the reset the next round
    // would append to freed memory, and the fixture's own TearDown would free the records again.
    alignments.head = alignments.tail = nullptr;
  }
}

// A long list is filtered by the strand's idle threads besides its own: the same records
// kept, in the same order, with the same statistics as on one thread.
TEST_F(FilterTest, ManyRecordsFilteredSideBySideAsOnOneThread) {
  start_thread_pool(4);  // the blocks on threads of their own
  struct outcome {
    // The position is stored because each run allocates new records, so their addresses cannot be
    // compared between runs.
    std::size_t made;  // the record's place in the list as made
    int64_t ts, tv, mutations;
    float entropy, mutual_information;
    bool operator==(const outcome&) const = default;
  };
  auto filter_with = [&](int64_t threads) {
    mutable_params().gv_entropy_min = 1.0;
    score_threshold = 50;

    std::vector<MA*> made;
    // Scores run from 45 to 74 and lengths from 3 to 12. Even places use chunk 0 and fail with
    // entropy 0; of the 150 odd ones, 30 have a score of 50 or less, which leaves 120 records.
    for (int64_t i = 0; i < 300; ++i) made.push_back(add(45 + i * 7 % 30, i % 2, 3 + i % 10));
    filter(threads);
    std::vector<outcome> kept;
    for (MA* m = alignments.head; m != nullptr; m = m->next) {
      // Pointers to dropped records are compared here but never dereferenced.
      const auto at =
          static_cast<std::size_t>(std::find(made.begin(), made.end(), m) - made.begin());
      kept.push_back(
          {at, m->ts, m->tv, m->triplet_mutations[2], m->entropy, m->mutual_information});
    }
    EXPECT_EQ(alignments.tail, kept.empty() ? nullptr : made[kept.back().made]);
    TearDown();
    alignments.head = alignments.tail = nullptr;
    return kept;
  };
  const std::vector<outcome> one = filter_with(1);
  // Bounds on the number kept make sure that the filter both keeps and drops many records;
  // otherwise equal outcomes would prove little.
  ASSERT_GT(one.size(), 50u);
  ASSERT_LT(one.size(), 250u);
  for (const int64_t threads : {2, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_EQ(filter_with(threads), one);
  }
}

}  // namespace
}  // namespace velk
