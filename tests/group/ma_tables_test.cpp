/*
 * Checks score tables of at most four links per list element, doubly linked alignment lists
 * ordered by second end, and a diagonal tree whose entries are threaded in key order. The table
 * tests use stack elements, while the list and tree tests take elements from the code under test
 * and must free each one. An alignment placed in the tree sits in two lists at once, the queue and
 * the list of its diagonal, through two separate list elements. Warnings are part of the expected
 * behaviour, so stderr is captured and compared word for word.
 */
#include "group/ma_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "group/avl_tree.h"

namespace velk {
namespace {

// A tree element with its two tables, on the stack.
struct element {
  table_MA customer{};
  table_MA producer{};
  // el points at the two tables beside it, so an element has to stay where it was built: a copy
  // would still point at the tables of the original.
  list_MA el{nullptr, nullptr, nullptr, &customer, &producer};
};

// Reads just the first count slots, so whatever lies behind them does not affect a comparison.
std::vector<int64_t> scores(const table_MA& t) {
  return std::vector<int64_t>(t.score, t.score + t.count);
}

std::vector<list_MA*> elements(const table_MA& t) {
  return std::vector<list_MA*>(t.element, t.element + t.count);
}

MA alignment(int64_t q_end, int64_t s_end) {
  MA a{};
  a.q_end = q_end;
  a.s_end = s_end;
  return a;
}

// The alignments of a list from head to tail, checking the prev links and the tail.
std::vector<MA*> walk(list_MA* head, list_MA* tail) {
  std::vector<MA*> out;
  list_MA* prev = nullptr;
  for (list_MA* e = head; e != nullptr; prev = e, e = e->next) {
    EXPECT_EQ(e->prev, prev);
    out.push_back(e->ma);
  }
  // After the loop prev is the last element visited, or null for an empty list, so an empty list
  // must have a null tail too.
  EXPECT_EQ(tail, prev);
  return out;
}

// Each element is unlinked before it is freed, so no link is read from released memory. The
// alignments are locals of the tests and outlive the list.
void free_list(list_MA*& head, list_MA*& tail) {
  while (list_MA* e = pop_head(head, tail)) free_list_MA(e);
}

TEST(TableMA, InsertKeepsScoresInOrderAndRejectsTheWeakest) {
  element owner, a, b, c, d, e;
  table_MA& t = owner.customer;
  EXPECT_TRUE(table_MA_insert(&t, &a.el, 5, &owner.el));
  EXPECT_TRUE(table_MA_insert(&t, &b.el, 9, &owner.el));
  EXPECT_TRUE(table_MA_insert(&t, &c.el, 7, &owner.el));
  EXPECT_TRUE(table_MA_insert(&t, &d.el, 6, &owner.el));
  EXPECT_EQ(scores(t), (std::vector<int64_t>{9, 7, 6, 5}));
  EXPECT_EQ(elements(t), (std::vector<list_MA*>{&b.el, &c.el, &d.el, &a.el}));
  // The table is full with 9, 7, 6, 5, and a score equal to the weakest is not enough to get in: 5
  // against 5 returns false and changes nothing.
  EXPECT_FALSE(table_MA_insert(&t, &e.el, 5, &owner.el));
  EXPECT_EQ(scores(t), (std::vector<int64_t>{9, 7, 6, 5}));
  EXPECT_EQ(elements(t), (std::vector<list_MA*>{&b.el, &c.el, &d.el, &a.el}));
}

TEST(TableMA, EqualScoresKeepInsertionOrder) {
  element owner, a, b, c;
  table_MA& t = owner.producer;
  table_MA_insert(&t, &a.el, 5, &owner.el);
  table_MA_insert(&t, &b.el, 5, &owner.el);
  table_MA_insert(&t, &c.el, 7, &owner.el);
  EXPECT_EQ(elements(t), (std::vector<list_MA*>{&c.el, &a.el, &b.el}));
}

TEST(TableMA, EvictionRemovesTheOwnerFromTheOppositeTable) {
  enum side { customer, producer, neither };
  for (side s : {customer, producer, neither}) {
    SCOPED_TRACE(s);
    element owner, stranger, w9, w7, w6, w5, g;
    // In the third case the table belongs to stranger although owner is passed as the owner below,
    // so it matches neither of the owner's tables.
    table_MA* t = s == customer   ? &owner.customer
                  : s == producer ? &owner.producer
                                  : &stranger.customer;
    for (auto [w, score] : {std::pair{&w9, 9}, {&w7, 7}, {&w6, 6}, {&w5, 5}}) {
      table_MA_insert(t, &w->el, score, &owner.el);
      // Links are kept on both sides: an element in the owner's customer table holds the owner in
      // its producer table, and the reverse.
      table_MA& opposite = s == producer ? w->customer : w->producer;
      table_MA_insert(&opposite, &owner.el, score, &w->el);
    }
    ::testing::internal::CaptureStderr();
    // 8 lands between 9 and 7 and pushes out w5 with its 5; w5 should then lose its link back to
    // the owner.
    EXPECT_TRUE(table_MA_insert(t, &g.el, 8, &owner.el));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(scores(*t), (std::vector<int64_t>{9, 8, 7, 6}));
    EXPECT_EQ(elements(*t), (std::vector<list_MA*>{&w9.el, &g.el, &w7.el, &w6.el}));
    const table_MA& evicted = s == producer ? w5.customer : w5.producer;
    const table_MA& kept = s == producer ? w6.customer : w6.producer;
    EXPECT_EQ(kept.count, 1);
    // With a table that is not one of the owner's, the opposite side cannot be told, so the link
    // back stays and a warning is printed.
    if (s == neither) {
      EXPECT_EQ(err, "* Warning : \"table_MA_insert() : missing l in concurrent list\" \n");
      EXPECT_EQ(evicted.count, 1);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(evicted.count, 0);
    }
  }
}

TEST(TableMA, DeleteMovesLaterEntriesUp) {
  element owner, a, b, c, d, absent;
  table_MA& t = owner.customer;
  table_MA_insert(&t, &a.el, 9, &owner.el);
  table_MA_insert(&t, &b.el, 8, &owner.el);
  table_MA_insert(&t, &c.el, 7, &owner.el);
  table_MA_insert(&t, &d.el, 6, &owner.el);
  table_MA_delete(&t, &b.el);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(scores(t), (std::vector<int64_t>{9, 7, 6}));
  EXPECT_EQ(elements(t), (std::vector<list_MA*>{&a.el, &c.el, &d.el}));
  // After the shift the last used slot is cleared, so no second pointer to d remains there.
  EXPECT_EQ(t.element[3], nullptr);

  ::testing::internal::CaptureStderr();
  table_MA_delete(&t, &absent.el);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "* Warning : \"table_MA_delete() element not found\" \n");
  EXPECT_EQ(scores(t), (std::vector<int64_t>{9, 7, 6}));

  // The freed place takes a new entry again.
  EXPECT_TRUE(table_MA_insert(&t, &b.el, 10, &owner.el));
  EXPECT_EQ(elements(t), (std::vector<list_MA*>{&b.el, &a.el, &c.el, &d.el}));
}

TEST(ListMA, PushKeepsSecondEndOrderAndPutsTiesLast) {
  MA a = alignment(0, 20), b = alignment(0, 10), c = alignment(0, 30), d = alignment(0, 20),
     e = alignment(0, 5);
  list_MA* head = nullptr;
  list_MA* tail = nullptr;
  for (MA* m : {&a, &b, &c, &d, &e}) {
    list_MA* el = queue_push_and_sort_MA(head, tail, m);
    EXPECT_EQ(el->ma, m);
    // Queue elements carry no tables; those come with new_data, as the tree test checks.
    EXPECT_EQ(el->customer, nullptr);
    EXPECT_EQ(el->producer, nullptr);
  }
  // All first ends are 0, so second ends decide: 20, 10, 30, 20, 5 become 5, 10, 20, 20, 30, with
  // a before d because it was pushed first.
  EXPECT_EQ(walk(head, tail), (std::vector<MA*>{&e, &b, &a, &d, &c}));
  free_list(head, tail);
}

TEST(ListMA, ExtractAndPop) {
  // absent has the same ends as b, so extraction has to compare the alignment's address and not
  // its coordinates.
  MA a = alignment(0, 1), b = alignment(0, 2), c = alignment(0, 3), absent = alignment(0, 2);
  list_MA* head = nullptr;
  list_MA* tail = nullptr;
  for (MA* m : {&a, &b, &c}) queue_push_and_sort_MA(head, tail, m);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(queue_extract_MA(head, tail, &absent), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n");
  EXPECT_EQ(walk(head, tail), (std::vector<MA*>{&a, &b, &c}));

  // Takes the middle, then the tail, then the sole element, so that inner links, the tail and
  // finally both ends have to be updated.
  const struct {
    MA* taken;
    std::vector<MA*> left;
  } steps[] = {{&b, {&a, &c}}, {&c, {&a}}, {&a, {}}};
  for (const auto& s : steps) {
    list_MA* el = queue_extract_MA(head, tail, s.taken);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->ma, s.taken);
    EXPECT_EQ(walk(head, tail), s.left);
    free_list_MA(el);
  }

  // A null result on an empty list is what ends the loop in free_list.
  EXPECT_EQ(pop_head(head, tail), nullptr);
  for (MA* m : {&a, &b}) queue_push_and_sort_MA(head, tail, m);
  for (MA* expected : {&a, &b}) {
    list_MA* el = pop_head(head, tail);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->ma, expected);
    EXPECT_EQ(el->next, nullptr);
    EXPECT_EQ(el->prev, nullptr);
    free_list_MA(el);
  }
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
}

// Places alignments as the grouping does (nearest entry, probe, new_data or the entry's list)
// and takes them out again with tree_q_delete, checking the thread against the keys.
TEST(TreeElements, NewDataThreadsEntriesAndTreeQDeleteRemovesThem) {
  std::mt19937 rng(7);
  // Twelve alignments on eight distinct diagonals: 17 occurs three times, 40 and -3 twice.
  const std::vector<int64_t> ends = {40, -3, 17, 0, 99, 17, -50, 40, 8, 17, -3, 61};
  std::vector<MA> ma;
  for (int64_t d : ends) ma.push_back(alignment(d, 0));  // key q_end - s_end = d
  for (int round = 0; round < 5; ++round) {
    avl_tree t;
    list_MA* qh = nullptr;
    list_MA* qt = nullptr;
    std::vector<MA*> order;
    // Pointers are taken only once ma is complete, since a growing vector would move its elements.
    for (MA& m : ma) order.push_back(&m);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int64_t> keys;
    for (MA* m : order) {
      list_MA* qe = queue_push_and_sort_MA(qh, qt, m);
      // The neighbour must be looked up before the probe, which adds an entry for a new key;
      // afterwards the nearest entry would be the new one itself.
      avl_entry* nb = avl_find_nearest(t, end_diagonal(*m));
      avl_entry* e = avl_probe(t, end_diagonal(*m));
      // A null head marks an entry the probe has just made, as an entry in use has at least one
      // alignment.
      if (e->head != nullptr) {
        queue_push_and_sort_MA(e->head, e->tail, m);
      } else {
        list_MA* first = new_data(e, nb, qe);
        EXPECT_EQ(first->ma, m);
        EXPECT_EQ(e->head, first);
        EXPECT_EQ(e->tail, first);
        EXPECT_EQ(e->dist, end_diagonal(*m));
        ASSERT_NE(first->customer, nullptr);
        ASSERT_NE(first->producer, nullptr);
        EXPECT_EQ(first->customer->count, 0);
        EXPECT_EQ(first->producer->element[0], nullptr);
        keys.insert(std::upper_bound(keys.begin(), keys.end(), e->dist), e->dist);
      }
      std::vector<int64_t> threaded;
      // No key is below INT64_MIN, so the nearest entry is the smallest one, where the thread
      // starts.
      for (avl_entry* x = avl_find_nearest(t, INT64_MIN); x != nullptr; x = x->next) {
        if (x->next != nullptr) {
          EXPECT_EQ(x->next->prev, x);
        }
        threaded.push_back(x->dist);
      }
      ASSERT_EQ(threaded, keys);
    }
    std::map<int64_t, int> remaining;
    for (MA* m : order) ++remaining[end_diagonal(*m)];
    std::shuffle(order.begin(), order.end(), rng);
    for (MA* m : order) {
      list_MA* el = tree_q_delete(t, m);
      ASSERT_NE(el, nullptr);
      EXPECT_EQ(el->ma, m);
      free_list_MA(el);
      // An entry must last until its final alignment goes: diagonal 17 survives two removals and
      // disappears with the third.
      if (--remaining[end_diagonal(*m)] == 0) remaining.erase(end_diagonal(*m));
      std::vector<int64_t> threaded, expected;
      for (avl_entry* x = avl_find_nearest(t, INT64_MIN); x != nullptr; x = x->next) {
        threaded.push_back(x->dist);
        EXPECT_NE(x->head, nullptr);
      }
      for (const auto& [key, n] : remaining) expected.push_back(key);
      ASSERT_EQ(threaded, expected);
      // The tree counts entries and not alignments, so it starts this phase at 8 and not 12.
      EXPECT_EQ(static_cast<int64_t>(expected.size()), t.count);
    }
    EXPECT_EQ(t.root, nullptr);
    // tree_q_delete handed back only the elements of the diagonal lists; the queue still holds its
    // own twelve.
    free_list(qh, qt);
  }
}

TEST(TreeElements, TreeQDeleteOfAMissingDiagonalWarns) {
  avl_tree t;
  MA present = alignment(5, 0), missing = alignment(6, 0);
  list_MA* qh = nullptr;
  list_MA* qt = nullptr;
  list_MA* qe = queue_push_and_sort_MA(qh, qt, &present);
  // The first entry of a tree has no neighbour to be threaded to, hence the null.
  new_data(avl_probe(t, 5), nullptr, qe);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tree_q_delete(t, &missing), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "* Warning : \"tree_q_delete() searched element not found : data empty\" \n");
  // The failed search for diagonal 6 must neither remove the nearby entry 5 nor add one of its
  // own.
  EXPECT_EQ(t.count, 1);
  list_MA* el = tree_q_delete(t, &present);
  ASSERT_NE(el, nullptr);
  free_list_MA(el);
  EXPECT_EQ(t.count, 0);
  free_list(qh, qt);
}

}  // namespace
}  // namespace velk
