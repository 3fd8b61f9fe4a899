#include "hits/hand_off.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/parameters.h"
#include "hits/hit_state.h"
#include "hits/records.h"
#include "support/clean_state.h"
#include "support/lone_hit_state.h"

namespace velk {
namespace {

// The queue of a lone hit state (no feature, no scan), built by hand: list i holds tuples
// ending at the given second-sequence ends, or nothing.
class HandOffTest : public velk_test::clean_state {
 protected:
  static constexpr int64_t kWindow = 44;  // rho + delta + 1

  void SetUp() override {
    clean_state::SetUp();
    mutable_params().gv_rho = 40;
    mutable_params().gv_delta = 3;
    mutable_params().gv_rho_delta_1 = kWindow;
    h_ = std::make_unique<velk_test::lone_hit_state>(true);
    h_->tuple_queue_head = h_->tuple_queue_tail = CreateTupleList(nullptr, true);
  }

  void TearDown() override {
    for (tuple_list* l = h_->tuple_queue_head->next; l != nullptr;) {
      tuple_list* next = l->next;
      h_->tuples.release_chain(l->tuples);
      h_->tuples.release_list(l);
      l = next;
    }
    delete h_->tuple_queue_head;
    for (MA* m = h_->alignments.head; m != nullptr;) {
      MA* next = m->next;
      free_MA(m, h_->tuples);
      m = next;
    }
    clean_state::TearDown();
  }

  // Appends a list of one-base tuples on diagonal 0 ending at `ends`; returns it.
  tuple_list* add_list(const std::vector<int64_t>& ends) {
    tuple_list* l = h_->tuples.allocate_list(nullptr);
    tuple* last = nullptr;
    for (int64_t e : ends) {
      tuple* t = CreateTuple(h_->tuples, e, 0, 1);
      (last == nullptr ? l->tuples : last->next) = t;
      last = t;
    }
    h_->tuple_queue_tail->next = l;
    h_->tuple_queue_tail = l;
    return l;
  }

  std::vector<const tuple_list*> queue() const {
    std::vector<const tuple_list*> v;
    for (const tuple_list* l = h_->tuple_queue_head->next; l != nullptr; l = l->next)
      v.push_back(l);
    return v;
  }

  std::unique_ptr<velk_test::lone_hit_state> h_;
};

TEST_F(HandOffTest, DetachesTheClosedListsBeforeTheTailInQueueOrder) {
  const int64_t at = 1000;  // lists ending before at - kWindow are closed
  const struct {
    std::vector<std::vector<int64_t>> lists;  // the last one is the tail
    std::vector<int> taken;
    const char* what;
  } cases[] = {
      {{{10, 20}, {at - kWindow}, {30}, {40}}, {0, 2}, "open list kept, tail never taken"},
      {{{10, at - kWindow}, {at - kWindow - 1}, {1}}, {1}, "one open tuple keeps the list"},
      {{{}, {}, {5}, {6}}, {2}, "empty lists are passed over"},
      {{{at}, {at}, {at}, {at}, {at}, {5}, {6}}, {}, "the walk stops at the fifth open list"},
      {{{at}, {at}, {at}, {at}, {5}, {6}}, {4}, "four open lists do not stop it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<tuple_list*> made;
    for (const auto& ends : c.lists) made.push_back(add_list(ends));
    std::vector<const tuple_list*> expected_left;
    std::vector<const tuple_list*> expected_taken;
    for (std::size_t i = 0; i < made.size(); ++i) {
      const bool taken =
          std::find(c.taken.begin(), c.taken.end(), static_cast<int>(i)) != c.taken.end();
      (taken ? expected_taken : expected_left).push_back(made[i]);
    }
    tuple_list* batch = detach_closed_lists(*h_, at);
    std::vector<const tuple_list*> got;
    for (tuple_list* l = batch; l != nullptr; l = l->next) got.push_back(l);
    EXPECT_EQ(got, expected_taken);
    EXPECT_EQ(queue(), expected_left);
    EXPECT_EQ(h_->tuple_queue_tail, made.back());
    while (batch != nullptr) {  // back into the queue, so TearDown frees them
      tuple_list* next = batch->next;
      batch->next = nullptr;
      h_->tuple_queue_tail->next = batch;
      h_->tuple_queue_tail = batch;
      batch = next;
    }
    TearDown();
    SetUp();
  }
}

// The flush processes every list left, counts each one with tuples as tested, and leaves
// only the empty lists and the head, with the tail back on the last list kept.
TEST_F(HandOffTest, FlushProcessesEveryListLeftOnTheCallingThread) {
  std::mt19937 rng(7);
  std::vector<uint8_t> q(400), s(400);
  // Every base differs but those of the island, second [170, 200) on diagonal 0.
  for (std::size_t i = 0; i < q.size(); ++i) {
    q[i] = static_cast<uint8_t>(rng() % 4);
    s[i] = i >= 170 && i < 200 ? q[i] : static_cast<uint8_t>((q[i] + 1) % 4);
  }
  h_->score_threshold = 20;
  tuple_list* empty = add_list({});
  tuple_list* island = add_list({});
  island->tuples = CreateTuple(h_->tuples, 200, h_->diagonal_offset, 30);
  add_list({});
  add_list({});
  h_->tuple_queue_tail->tuples = CreateTuple(h_->tuples, 300, 0, 1);  // a lone mismatch
  const scan_sequences seq{q.data(), 400, s.data(), 400, false};
  flush_tuple_queue(seq, *h_);
  EXPECT_EQ(h_->counts.nb_align_tested, 2);
  ASSERT_NE(h_->alignments.head, nullptr);  // the island alone
  EXPECT_EQ(h_->alignments.head, h_->alignments.tail);
  EXPECT_EQ(h_->alignments.head->s_start, 170);
  EXPECT_EQ(h_->alignments.head->s_end, 200);
  EXPECT_EQ(h_->counts.nb_align_detected, 1);
  const std::vector<const tuple_list*> left = queue();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], empty);
  EXPECT_EQ(h_->tuple_queue_tail, left.back());
  EXPECT_EQ(left.back()->tuples, nullptr);
}

}  // namespace
}  // namespace velk
