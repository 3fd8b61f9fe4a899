/*
 * Tests the records that carry hits: cutting a run of tuples out of a list into a new MA, dropping
 * a run, unlinking whole lists from a queue, printing a tuple and splicing MA lists. The fixture
 * draws lists and tuples from the hit state's pool and notes the lists in lists_. CreateMA moves
 * the tuples themselves, so a tuple belongs either to its list or to an MA in h_->alignments, and
 * TearDown releases both sides through the same pool.
 */
#include "hits/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hits/hit_state.h"
#include "support/lone_hit_state.h"

namespace velk {
namespace {

// The values of a tuple without its link, so that chains can be compared by content.
struct tuple_view {
  int64_t end, diag, size;
  bool operator==(const tuple_view&) const = default;
};

// Lets gtest print readable values when a comparison of chains fails.
std::ostream& operator<<(std::ostream& os, const tuple_view& t) {
  return os << "{" << t.end << "," << t.diag << "," << t.size << "}";
}

std::vector<tuple_view> chain_of(const tuple* t) {
  std::vector<tuple_view> v;
  for (; t != nullptr; t = t->next) v.push_back({t->end, t->diag, t->size});
  return v;
}

// Compares by identity where chain_of compares by value: equal results mean that the very same
// records were relinked, in the same order, and not copied.
std::vector<const tuple*> pointers_of(const tuple* t) {
  std::vector<const tuple*> v;
  for (; t != nullptr; t = t->next) v.push_back(t);
  return v;
}

// A hit state alone, with the fields CreateMA reads, and a tuple list it can cut runs from. Every
// tuple, list and MA is freed in TearDown, so a leak or a double free shows under ASan
// (where the tuple pool hands out one allocation per record).
class RecordsTest : public ::testing::Test {
 protected:
  static constexpr int64_t kOffset = 700;  // the scan's diagonal offset

  void SetUp() override {
    h_ = std::make_unique<velk_test::lone_hit_state>();
    h_->diagonal_offset = kOffset;
    h_->reverse = 1;
    h_->subject_chunk = 3;
    h_->query_chunk = 5;
  }

  // Runs that went into an MA are no longer reachable from their list, so freeing the MAs and then
  // the remaining chains releases each tuple once.
  void TearDown() override {
    free_alignments();
    for (tuple_list* l : lists_) {
      h_->tuples.release_chain(l->tuples);
      h_->tuples.release_list(l);
    }
    lists_.clear();
  }

  // The link is read before free_MA releases the record that holds it. Clearing head and tail
  // afterwards lets tests call this between cases and TearDown call it again.
  void free_alignments() {
    for (MA* m = h_->alignments.head; m != nullptr;) {
      MA* next = m->next;
      free_MA(m, h_->tuples);
      m = next;
    }
    h_->alignments.head = h_->alignments.tail = nullptr;
  }

  // A list of n tuples in queue coordinates; tuple i ends at 100 + 10 i on diagonal
  // kOffset + i with size 5 + i.
  tuple_list* make_list(int n) {
    tuple_list* l = h_->tuples.allocate_list(nullptr);
    // Noted before it is filled, so TearDown also releases it when a failed ASSERT ends the test
    // early.
    lists_.push_back(l);
    tuple* last = nullptr;
    for (int i = 0; i < n; ++i) {
      tuple* t = CreateTuple(h_->tuples, 100 + 10 * i, kOffset + i, 5 + i);
      (last == nullptr ? l->tuples : last->next) = t;
      last = t;
    }
    return l;
  }

  // Follows i links without checking for the end, so i must be below the length of the list.
  static tuple* nth(tuple_list* l, int i) {
    tuple* t = l->tuples;
    while (i-- > 0) t = t->next;
    return t;
  }

  std::unique_ptr<velk_test::lone_hit_state> h_;
  std::vector<tuple_list*> lists_;
};

// The run first..last of a chain of four, and what is left in the list.
struct cut_case {
  const char* name;
  int first, last;  // indexes of the run; the tuple before it is first - 1
  std::vector<int> left;
};

// Shared by the CreateMA and remove_chain tests, which must leave the same list behind. The cases
// cover both ends, the middle and the whole chain, since a run at the head changes l->tuples and
// any other changes the link of the tuple before it.
const std::vector<cut_case>& cut_cases() {
  static const std::vector<cut_case> cases = {
      {"head_single", 0, 0, {1, 2, 3}}, {"head_pair", 0, 1, {2, 3}},
      {"whole_chain", 0, 3, {}},        {"middle", 1, 2, {0, 3}},
      {"tail_single", 3, 3, {0, 1, 2}}, {"middle_single", 2, 2, {0, 1, 3}},
  };
  return cases;
}

TEST_F(RecordsTest, CreateMACutsTheRunOutOfTheList) {
  for (const cut_case& c : cut_cases()) {
    SCOPED_TRACE(c.name);
    tuple_list* l = make_list(4);
    // The pointers are saved before the cut, because afterwards the list no longer leads to the
    // tuples of the run.
    std::vector<tuple*> all;
    for (int i = 0; i < 4; ++i) all.push_back(nth(l, i));
    // A null previous tuple says that the run starts at the head of the list.
    tuple* prev = c.first > 0 ? all[c.first - 1] : nullptr;

    CreateMA(10, 20, 30, 40, l, prev, all[c.first], all[c.last], 77, *h_);

    std::vector<const tuple*> left;
    for (int i : c.left) left.push_back(all[i]);
    EXPECT_EQ(pointers_of(l->tuples), left);
    for (int i : c.left) EXPECT_EQ(all[i]->diag, kOffset + i) << "outside the run: offset kept";

    const MA* m = h_->alignments.tail;
    ASSERT_NE(m, nullptr);
    std::vector<const tuple*> run(all.begin() + c.first, all.begin() + c.last + 1);
    EXPECT_EQ(pointers_of(m->tuples), run);
    // The last tuple of the run pointed at the rest of the list; unless that link is cut, the MA's
    // chain would run on into tuples the list still owns.
    EXPECT_EQ(all[c.last]->next, nullptr);
    // The offset is taken off in place: tuple 2 goes from diagonal 702 to 2, while its end of 120
    // and size of 7 stay.
    for (int i = c.first; i <= c.last; ++i) {
      EXPECT_EQ(all[i]->diag, i) << "inside the MA: plain diagonal";
      EXPECT_EQ(all[i]->end, 100 + 10 * i);
      EXPECT_EQ(all[i]->size, 5 + i);
    }
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(m->q_start, 10);
    EXPECT_EQ(m->s_start, 20);
    EXPECT_EQ(m->q_end, 30);
    EXPECT_EQ(m->s_end, 40);
    EXPECT_EQ(m->score, 77);
    // Starting each case with an empty list means the tail checked above can only be the MA made
    // by that case.
    free_alignments();
  }
}

TEST_F(RecordsTest, RemoveChainUnlinksLikeCreateMA) {
  for (const cut_case& c : cut_cases()) {
    SCOPED_TRACE(c.name);
    tuple_list* l = make_list(4);
    std::vector<tuple*> all;
    for (int i = 0; i < 4; ++i) all.push_back(nth(l, i));
    tuple* prev = c.first > 0 ? all[c.first - 1] : nullptr;

    remove_chain(l, prev, all[c.first], all[c.last], h_->tuples);

    // Only the tuples outside the run are looked at from here on; those inside went back to the
    // pool.
    std::vector<const tuple*> left;
    for (int i : c.left) left.push_back(all[i]);
    EXPECT_EQ(pointers_of(l->tuples), left);
    for (int i : c.left) EXPECT_EQ(all[i]->diag, kOffset + i);
  }
  // Unlike CreateMA, dropping a run makes no MA and leaves the counter of detected alignments
  // alone.
  EXPECT_EQ(h_->alignments.head, nullptr);
  EXPECT_EQ(h_->counts.nb_align_detected, 0);
}

TEST_F(RecordsTest, CreateMACopiesTheFeatureAndAppendsAtTheTail) {
  const struct {
    int64_t reverse, subject_chunk, query_chunk;
    int8_t expected_reverse;
  } cases[] = {
      {0, 0, 0, 0}, {1, 2, 7, 1}, {257, 9, 4, 1},  // only the low 8 bits are kept
  };
  h_->counts.nb_align_detected = 11;  // the counter adds up over chunks
  std::vector<MA*> created;
  for (const auto& c : cases) {
    h_->reverse = c.reverse;
    h_->subject_chunk = c.subject_chunk;
    h_->query_chunk = c.query_chunk;
    tuple_list* l = make_list(1);
    // The only tuple is both first and last of the run, so the list is left empty.
    CreateMA(1, 2, 3, 4, l, nullptr, l->tuples, l->tuples, 5, *h_);
    ASSERT_NE(h_->alignments.tail, nullptr);
    EXPECT_EQ(h_->alignments.tail->reverse, c.expected_reverse) << c.reverse;
    EXPECT_EQ(h_->alignments.tail->chunk, c.subject_chunk);
    EXPECT_EQ(h_->alignments.tail->q_chunk, c.query_chunk);
    created.push_back(h_->alignments.tail);
  }
  // Three calls on top of the starting 11.
  EXPECT_EQ(h_->counts.nb_align_detected, 14);
  std::vector<MA*> in_list;
  for (MA* m = h_->alignments.head; m != nullptr; m = m->next) in_list.push_back(m);
  EXPECT_EQ(in_list, created);
  EXPECT_EQ(h_->alignments.tail, created.back());
}

// Queue coordinates before CreateMA, true positions after it, whatever the offset was.
TEST_F(RecordsTest, TuplesOfAnMAShowTheirTrueQueryInterval) {
  const struct {
    int64_t offset;
    int64_t q_start, s_start, size;
  } cases[] = {
      {0, 40, 90, 12},      // forward self scan: no offset
      {1000, 40, 90, 12},   // multi-chunk scan with a query of 1000 bases
      {1000, 900, 10, 30},  // negative plain diagonal
      {5, 0, 0, 7},         // both runs at position 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    h_->diagonal_offset = c.offset;
    tuple_list* l = h_->tuples.allocate_list(nullptr);
    lists_.push_back(l);
    const int64_t s_end = c.s_start + c.size;
    const int64_t q_end = c.q_start + c.size;
    // A queue diagonal is subject end minus query end plus the offset. In the third case the ends
    // are 40 and 930, so 40 - 930 + 1000 = 110 is stored; CreateMA turns it into -890, and end -
    // diag gives back 40 + 890 = 930.
    l->tuples = CreateTuple(h_->tuples, s_end, s_end - q_end + c.offset, c.size);
    // The subject end moves by 50 and the diagonal by 2, so the query end moves by 50 - 2 = 48, as
    // checked below.
    l->tuples->next = CreateTuple(h_->tuples, s_end + 50, s_end - q_end + c.offset + 2, c.size);
    tuple* first = l->tuples;
    tuple* second = first->next;

    CreateMA(0, 0, 0, 0, l, nullptr, first, second, 0, *h_);

    EXPECT_EQ(l->tuples, nullptr);
    const tuple* t = h_->alignments.tail->tuples;
    ASSERT_EQ(t, first);
    EXPECT_EQ(t->end - t->diag - t->size, c.q_start);
    EXPECT_EQ(t->end - t->diag, q_end);
    EXPECT_EQ(t->end - t->size, c.s_start);
    t = t->next;
    ASSERT_EQ(t, second);
    EXPECT_EQ(t->end - t->diag - t->size, c.q_start + 48);
    EXPECT_EQ(t->end - t->diag, q_end + 48);
    EXPECT_EQ(t->next, nullptr);
  }
}

TEST_F(RecordsTest, RemoveTupleListRelinksTheQueueAndMovesTheTailBack) {
  tuple_list* head = h_->tuples.allocate_list(nullptr);
  tuple_list* a = make_list(2);
  tuple_list* b = make_list(3);
  tuple_list* c = make_list(1);
  // The queue takes over the lists; only `head` and what is left stay for TearDown.
  lists_ = {head};
  // The head list stands in front of the queue, so even the first real list has a previous one to
  // relink.
  head->next = a;
  a->next = b;
  b->next = c;
  tuple_list* tail = c;

  // The variable is passed as the place to update: after the call it holds the following list, and
  // a caller can go on from it without reading the removed one.
  tuple_list* current = b;
  remove_tuple_list(current, a, &tail, h_->tuples);
  EXPECT_EQ(current, c) << "the place holds the list that followed";
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(tail, c) << "the tail moves only when it held the removed list";

  // Now the removed list is the last one, so the tail must step back to the list before it.
  current = c;
  remove_tuple_list(current, a, &tail, h_->tuples);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(tail, a);

  // The hit-processing thread never moves the tail.
  current = a;
  // With null for the tail, the list is unlinked as before but the caller's tail keeps its old
  // value.
  remove_tuple_list(current, head, nullptr, h_->tuples);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(tail, a);
}

TEST_F(RecordsTest, ARunOfOneTupleMakesAChainOfOne) {
  tuple_list* l = make_list(3);
  tuple* middle = nth(l, 1);
  tuple* last = nth(l, 2);
  CreateMA(0, 0, 0, 0, l, l->tuples, middle, middle, 0, *h_);
  // Tuple 1 of the list: end 100 + 10, diagonal 701 - 700, size 5 + 1.
  EXPECT_EQ(chain_of(h_->alignments.tail->tuples), (std::vector<tuple_view>{{110, 1, 6}}));
  EXPECT_EQ(middle->next, nullptr);
  EXPECT_EQ(l->tuples->next, last);
}

// The first interval is the query's, from end - diag - size to end - diag: for 130, 20, 10 that is
// 100 to 110. The second is the subject's, 120 to 130. A negative diagonal puts the query further
// on, 50 + 900 = 950, and numbers wider than the padding are printed in full.
TEST(TupleDisplay, PrintsBothIntervalsDiagonalAndSize) {
  const struct {
    tuple t;
    const char* line;
  } cases[] = {
      {{nullptr, 130, 20, 10},
       "\t tuple : [(      100,      110),(      120,      130)] \t diag :        20 \t size : "
       "       10 \n"},
      {{nullptr, 50, -900, 30},
       "\t tuple : [(      920,      950),(       20,       50)] \t diag :      -900 \t size : "
       "       30 \n"},
      {{nullptr, 12345678901, 1, 0},
       "\t tuple : [(12345678900,12345678900),(12345678901,12345678901)] \t diag :         1 "
       "\t size :         0 \n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    display_tuple(c.t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

// Splicing moves the other list whole to the end, whatever either side holds, and leaves
// the other list empty.
TEST(MAList, SpliceAppendsTheOtherListWholeAndEmptiesIt) {
  // One array backs the lists of all cases, so a record's index is its address minus the start of
  // the array.
  MA records[4] = {};
  const auto make = [&records](std::vector<int> ids) {
    ma_list l;
    for (int i : ids) {
      // An earlier case may have left a link in this record, which would drag old records into the
      // new list.
      records[i].next = nullptr;
      l.append(&records[i], &records[i]);
    }
    return l;
  };
  // The cases pair empty and filled lists on either side, as an empty target must take over the
  // other's head and an empty source must not disturb the target's tail.
  const struct {
    std::vector<int> to, from, joined;
  } cases[] = {{{}, {}, {}}, {{0}, {}, {0}}, {{}, {1, 2}, {1, 2}}, {{0, 3}, {1, 2}, {0, 3, 1, 2}}};
  for (const auto& c : cases) {
    ma_list to = make(c.to);
    ma_list from = make(c.from);
    to.splice(from);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.tail, nullptr);
    std::vector<int> seen;
    for (const MA* ma = to.head; ma != nullptr; ma = ma->next) {
      seen.push_back(static_cast<int>(ma - records));
    }
    EXPECT_EQ(seen, c.joined);
    EXPECT_EQ(to.tail, c.joined.empty() ? nullptr : &records[c.joined.back()]);
  }
}

}  // namespace
}  // namespace velk
