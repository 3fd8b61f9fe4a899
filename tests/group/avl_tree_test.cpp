/*
 * Exercises the AVL tree that keeps entries ordered by dist, together with the thread, a doubly
 * linked list running through the same entries in key order. The tree calls do not maintain the
 * thread themselves, so the insert and erase helpers pair each tree change with the matching link
 * change. Checkers then walk both structures and compare them with each other, with literal shapes
 * or with a std::map model. The erase helper depends on call order: a search records the path and
 * the found node in the tree, and the deletion that follows acts on that record.
 */
#include "group/avl_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace velk {
namespace {

// Inserts as the grouping does: the nearest entry taken before the probe becomes the new
// entry's thread neighbour.
avl_entry* insert(avl_tree& t, int64_t key) {
  avl_entry* nb = avl_find_nearest(t, key);
  const int64_t before = t.count;
  avl_entry* e = avl_probe(t, key);
  // An unchanged count means the key was already there and its entry is already threaded; linking
  // it again would break the list. A null neighbour means the tree was empty, so the entry stands
  // alone.
  if (t.count == before || nb == nullptr) return e;
  // The nearest entry is larger than the key only when no smaller key exists, so it is the head of
  // the thread and has no predecessor to update.
  if (nb->dist > key) {
    e->next = nb;
    nb->prev = e;
  } else {
    e->prev = nb;
    e->next = nb->next;
    // The old successor must be reached before nb->next is overwritten; in the other order the new
    // entry would end up as its own predecessor.
    if (nb->next != nullptr) nb->next->prev = e;
    nb->next = e;
  }
  return e;
}

// The search both finds the entry and sets up the deletion, so no other search may come between
// them. The entry leaves the thread first, while its neighbours can still be reached through it.
void erase(avl_tree& t, int64_t key) {
  avl_entry* e = avl_search_path(t, key);
  ASSERT_NE(e, nullptr) << key;
  thread_unlink(e);
  avl_delete_found(t);
}

// Checks order, balance factors and returns the height.
int check_subtree(const avl_node* n, const int64_t* lo, const int64_t* hi, int64_t& nodes) {
  if (n == nullptr) return 0;
  ++nodes;
  // A null bound means that side is open. The comparisons are strict, so a duplicate key fails as
  // well as a misplaced one.
  if (lo != nullptr) {
    EXPECT_GT(n->entry.dist, *lo);
  }
  if (hi != nullptr) {
    EXPECT_LT(n->entry.dist, *hi);
  }
  const int hl = check_subtree(n->link[0], lo, &n->entry.dist, nodes);
  const int hr = check_subtree(n->link[1], &n->entry.dist, hi, nodes);
  // Balance is right height minus left height: a node with only a right leaf has 1, with only a
  // left leaf -1.
  EXPECT_EQ(n->balance, hr - hl) << "key " << n->entry.dist;
  return 1 + std::max(hl, hr);
}

int check_tree(const avl_tree& t) {
  int64_t nodes = 0;
  const int h = check_subtree(t.root, nullptr, nullptr, nodes);
  EXPECT_EQ(nodes, t.count);
  return h;
}

// Keys along the thread from the smallest entry, checking every prev link on the way.
std::vector<int64_t> thread_keys(const avl_tree& t) {
  std::vector<int64_t> keys;
  // No key is below INT64_MIN, so the lookup falls back to the smallest entry, which is where the
  // thread starts.
  avl_entry* e = avl_find_nearest(t, INT64_MIN);
  if (e == nullptr) return keys;
  EXPECT_EQ(e->prev, nullptr);
  for (avl_entry* prev = nullptr; e != nullptr; prev = e, e = e->next) {
    EXPECT_EQ(e->prev, prev);
    keys.push_back(e->dist);
  }
  return keys;
}

// Pre-order keys and balances, to compare shapes.
void shape(const avl_node* n, std::string& out) {
  if (n == nullptr) {
    out += ".";
    return;
  }
  out += "(" + std::to_string(n->entry.dist) + ":" + std::to_string(n->balance);
  shape(n->link[0], out);
  shape(n->link[1], out);
  out += ")";
}

std::string shape(const avl_tree& t) {
  std::string s;
  shape(t.root, s);
  return s;
}

TEST(AvlFindNearest, ExactPredecessorOrSuccessor) {
  avl_tree t;
  EXPECT_EQ(avl_find_nearest(t, 7), nullptr);
  for (int64_t k : {30, 10, 50, 20, 40}) insert(t, k);
  const struct {
    int64_t key, found;
  } cases[] = {
      {5, 10},   // smaller than every key: the smallest
      {10, 10},  // exact
      {15, 10},  // greatest smaller key
      {39, 30},  // between two keys
      {40, 40},  // exact
      {50, 50},  // exact, the largest
      {99, 50},  // larger than every key: the largest
      {-7, 10},
  };
  for (const auto& c : cases) {
    avl_entry* e = avl_find_nearest(t, c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->dist, c.found) << c.key;
  }
}

TEST(AvlProbe, ThreeKeysRotateToBalancedRoot) {
  // The first two orders need a single rotation, the last two a double one; all four must end in
  // the same shape.
  const std::vector<std::vector<int64_t>> orders = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {3, 1, 2}};
  for (const auto& order : orders) {
    avl_tree t;
    for (int64_t k : order) insert(t, k);
    EXPECT_EQ(shape(t), "(2:0(1:0..)(3:0..))") << order[0] << order[1] << order[2];
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(thread_keys(t), (std::vector<int64_t>{1, 2, 3}));
  }
}

TEST(AvlProbe, ExistingKeyReturnsSameEntry) {
  avl_tree t;
  avl_entry* e = insert(t, 4);
  insert(t, 9);
  EXPECT_EQ(avl_probe(t, 4), e);
  EXPECT_EQ(t.count, 2);
  // Probing directly, without the insert helper, shows that a new entry comes back with no thread
  // links.
  avl_entry* fresh = avl_probe(t, 6);
  EXPECT_EQ(fresh->dist, 6);
  EXPECT_EQ(fresh->head, nullptr);
  EXPECT_EQ(fresh->tail, nullptr);
  EXPECT_EQ(fresh->prev, nullptr);
  EXPECT_EQ(fresh->next, nullptr);
}

TEST(AvlDelete, RemovingTheRootKeepsEntriesAndThread) {
  const struct {
    std::vector<int64_t> keys;
    int64_t removed;
  } cases[] = {
      {{2, 1, 3}, 2},                    // right child without left child takes the place
      {{2, 1}, 2},                       // no right child: the left child takes the place
      {{4, 2, 6, 1, 3, 5, 7}, 4},        // in-order successor from deeper down
      {{8, 4, 12, 2, 6, 10, 14, 9}, 8},  // successor 9 leaves its own parent behind
  };
  for (const auto& c : cases) {
    avl_tree t;
    std::map<int64_t, avl_entry*> entries;
    for (int64_t k : c.keys) entries[k] = insert(t, k);
    // Confirms that the insertion order really left the key to be removed at the root, without
    // which the case would test something else.
    ASSERT_EQ(t.root->entry.dist, c.removed);
    erase(t, c.removed);
    entries.erase(c.removed);
    check_tree(t);
    std::vector<int64_t> expected;
    for (const auto& [k, e] : entries) {
      // Compares addresses, not just keys: pointers held to the surviving entries must stay valid,
      // so a deletion may not copy one entry into another node.
      EXPECT_EQ(avl_find_nearest(t, k), e) << "key " << k;
      expected.push_back(k);
    }
    EXPECT_EQ(thread_keys(t), expected);
    EXPECT_EQ(t.found, nullptr);
  }
}

TEST(AvlSearchPath, AbsentKeyChangesNothing) {
  avl_tree t;
  for (int64_t k : {10, 20, 30, 40}) insert(t, k);
  const std::string before = shape(t);
  EXPECT_EQ(avl_search_path(t, 25), nullptr);
  avl_delete_found(t);  // nothing was found, so nothing goes
  EXPECT_EQ(shape(t), before);
  EXPECT_EQ(t.count, 4);

  avl_tree empty;
  EXPECT_EQ(avl_search_path(empty, 1), nullptr);
  avl_delete_found(empty);
  EXPECT_EQ(empty.root, nullptr);
}

TEST(AvlTree, RandomOperationsMatchOrderedMap) {
  std::mt19937 rng(12345);
  avl_tree t;
  std::map<int64_t, avl_entry*> model;
  for (int step = 0; step < 20000; ++step) {
    const int64_t key = static_cast<int64_t>(rng() % 3000) - 1500;
    // Below 50 keys it always inserts, so the erase branch never meets an empty model.
    const bool do_insert = model.size() < 50 || rng() % 100 < 55;
    if (do_insert) {
      avl_entry* e = insert(t, key);
      auto [it, added] = model.emplace(key, e);
      // For a repeated key emplace keeps the old pointer, so this also checks that probing
      // returned the existing entry.
      EXPECT_EQ(it->second, e);
      (void)added;
    } else {
      auto it = model.lower_bound(key);
      // Past the largest key the choice wraps to the smallest, so every erase hits a key that is
      // present.
      if (it == model.end()) it = model.begin();
      erase(t, it->first);
      model.erase(it);
    }
    ASSERT_EQ(t.count, static_cast<int64_t>(model.size()));
    if (step % 200 == 0 || step == 19999) {
      const int h = check_tree(t);
      const double n = static_cast<double>(model.size());
      // The worst-case height of an AVL tree. For n = 50 the bound is about 7.88, so a height of 8
      // would fail.
      EXPECT_LE(h, 1.4405 * std::log2(n + 2) - 0.3277) << "n " << n;
      std::vector<int64_t> keys;
      for (const auto& [k, e] : model) {
        keys.push_back(k);
        ASSERT_EQ(avl_find_nearest(t, k), e);
      }
      ASSERT_EQ(thread_keys(t), keys);
      // Probes run from -1700 to 1699 while keys stay within -1500 to 1499, so lookups beyond both
      // ends occur too.
      const int64_t probe = static_cast<int64_t>(rng() % 3400) - 1700;
      auto ge = model.lower_bound(probe);
      avl_entry* expected = nullptr;
      if (ge != model.end() && ge->first == probe) {
        expected = ge->second;
      } else if (ge != model.begin()) {
        expected = std::prev(ge)->second;
      } else if (ge != model.end()) {
        expected = ge->second;
      }
      EXPECT_EQ(avl_find_nearest(t, probe), expected) << probe;
    }
  }
  while (!model.empty()) {
    erase(t, model.begin()->first);
    model.erase(model.begin());
  }
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(t.count, 0);
}

TEST(AvlThreadUnlink, JoinsNeighbours) {
  avl_entry a{}, b{}, c{};
  a.next = &b;
  b.prev = &a;
  b.next = &c;
  c.prev = &b;
  thread_unlink(&b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(b.next, nullptr);
  thread_unlink(&a);
  EXPECT_EQ(c.prev, nullptr);
}

// A degenerate chain that no AVL operation would build, 300 nodes deep, every balance 0.
void build_chain(avl_tree& t, int64_t depth) {
  avl_node** place = &t.root;
  for (int64_t k = 0; k < depth; ++k) {
    avl_node* n = new_avl_node();
    n->entry.dist = k;
    *place = n;
    place = &n->link[1];
    ++t.count;
  }
}

TEST(AvlTreeDeathTest, PathsDeeperThanTheLimitEndTheProcess) {
  avl_tree t;
  build_chain(t, 300);
  // The death test runs the call in a child process, so the chain is intact for the checks that
  // follow. Key 1000 exceeds every key and would have to pass all 300 nodes.
  EXPECT_EXIT(avl_probe(t, 1000), ::testing::ExitedWithCode(1),
              ::testing::Eq("* Error : \"maximal avl tree heigh exceeded, (try with -w 0 "
                            "parameter)\\n\" \n"));
  EXPECT_EXIT(avl_search_path(t, 299), ::testing::ExitedWithCode(1),
              ::testing::Eq("* Error : \"maximal avltree heigh exceeded, (try with -w 0 "
                            "parameter)\" \n"));
  // Well inside the limit the same chain is searched normally.
  EXPECT_NE(avl_search_path(t, 200), nullptr);
}

}  // namespace
}  // namespace velk
