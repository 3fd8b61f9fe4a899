#include "group/avl_tree.h"

#include "base/diagnostics.h"

namespace velk {
namespace {

// Directions an insertion may record below its rebalancing point, and nodes a deletion
// search may record above the node it finds.
constexpr int kMaxRecorded = kAvlMaxPath - 1;

[[noreturn]] void insertion_depth_error() {
  error_block(R"msg("maximal avl tree heigh exceeded, (try with -w 0 parameter)\n")msg");
}

[[noreturn]] void deletion_depth_error() {
  error_block(R"msg("maximal avltree heigh exceeded, (try with -w 0 parameter)")msg");
}

// Rotates the subtree rooted at y, whose balance is +2 or -2, and returns its new root.
// `height_kept` tells whether the subtree kept its height, which only a single rotation over
// a child of balance 0 does (possible after a deletion, never after an insertion).
avl_node* rotate(avl_node* y, bool& height_kept) {
  const int heavy = y->balance > 0 ? 1 : 0;
  const int light = 1 - heavy;
  const int8_t lean = heavy ? 1 : -1;
  avl_node* x = y->link[heavy];
  if (x->balance != -lean) {
    y->link[heavy] = x->link[light];
    x->link[light] = y;
    height_kept = x->balance == 0;
    if (height_kept) {
      x->balance = static_cast<int8_t>(-lean);
      y->balance = lean;
    } else {
      x->balance = y->balance = 0;
    }
    return x;
  }
  avl_node* w = x->link[light];
  x->link[light] = w->link[heavy];
  w->link[heavy] = x;
  y->link[heavy] = w->link[light];
  w->link[light] = y;
  avl_node* left = heavy ? y : x;
  avl_node* right = heavy ? x : y;
  left->balance = w->balance == 1 ? -1 : 0;
  right->balance = w->balance == -1 ? 1 : 0;
  w->balance = 0;
  height_kept = false;
  return w;
}

// Makes n the node at place i of the recorded path: the root for i = 0, else the child of
// path[i - 1] in direction dirs[i - 1].
void set_path_place(avl_tree& t, int i, avl_node* n) {
  if (i == 0) {
    t.root = n;
  } else {
    t.path[i - 1]->link[t.dirs[i - 1]] = n;
  }
}

void push_path(avl_tree& t, int& k, avl_node* n, uint8_t dir) {
  if (k >= kAvlMaxPath) deletion_depth_error();
  t.path[k] = n;
  t.dirs[k] = dir;
  ++k;
}

// Unlinks the found node p (at place k of the path) and puts its replacement there; extends
// the path down to the place whose subtree became shorter and returns the new length.
int unlink_found(avl_tree& t, avl_node* p, int k) {
  avl_node* r = p->link[1];
  if (r == nullptr) {
    set_path_place(t, k, p->link[0]);
    return k;
  }
  if (r->link[0] == nullptr) {
    r->link[0] = p->link[0];
    r->balance = p->balance;
    set_path_place(t, k, r);
    push_path(t, k, r, 1);
    return k;
  }
  const int j = k++;  // p's place, taken by its in-order successor s
  avl_node* s;
  for (;;) {
    push_path(t, k, r, 0);
    s = r->link[0];
    if (s->link[0] == nullptr) break;
    r = s;
  }
  s->link[0] = p->link[0];
  r->link[0] = s->link[1];
  s->link[1] = p->link[1];
  s->balance = p->balance;
  set_path_place(t, j, s);
  t.path[j] = s;
  t.dirs[j] = 1;
  return k;
}

}  // namespace

avl_tree::~avl_tree() {
  // Rotates every left child up so that each node is freed once it has none.
  avl_node* p = root;
  while (p != nullptr) {
    avl_node* l = p->link[0];
    if (l != nullptr) {
      p->link[0] = l->link[1];
      l->link[1] = p;
      p = l;
    } else {
      avl_node* r = p->link[1];
      delete p;
      p = r;
    }
  }
}

avl_node* new_avl_node() { return checked_new<avl_node>("n"); }

avl_entry* avl_find_nearest(const avl_tree& t, int64_t key) {
  avl_node* pred = nullptr;
  avl_node* succ = nullptr;
  for (avl_node* p = t.root; p != nullptr;) {
    if (key > p->entry.dist) {
      pred = p;
      p = p->link[1];
    } else if (key < p->entry.dist) {
      succ = p;
      p = p->link[0];
    } else {
      return &p->entry;
    }
  }
  if (pred != nullptr) return &pred->entry;
  return succ != nullptr ? &succ->entry : nullptr;
}

avl_entry* avl_probe(avl_tree& t, int64_t key) {
  t.found = nullptr;  // a stale deletion must not survive a change of the tree
  if (t.root == nullptr) {
    t.root = new_avl_node();
    t.root->entry.dist = key;
    t.count = 1;
    return &t.root->entry;
  }
  avl_node* z = nullptr;  // parent of y
  avl_node* y = t.root;   // deepest node of non-zero balance on the way (rebalancing point)
  avl_node* q = nullptr;  // parent of p
  avl_node* p = t.root;
  uint8_t dir = 0;
  int k = 0;  // directions recorded from y downward
  for (; p != nullptr; q = p, p = p->link[dir]) {
    if (key == p->entry.dist) return &p->entry;
    if (p->balance != 0) {
      z = q;
      y = p;
      k = 0;
    }
    if (k == kMaxRecorded) insertion_depth_error();
    dir = key > p->entry.dist ? 1 : 0;
    t.dirs[k++] = dir;
  }
  t.path_length = 0;
  avl_node* n = new_avl_node();
  n->entry.dist = key;
  q->link[dir] = n;
  ++t.count;

  k = 0;
  for (p = y; p != n; p = p->link[t.dirs[k]], ++k) p->balance += t.dirs[k] ? 1 : -1;
  if (y->balance == 2 || y->balance == -2) {
    bool unused;
    avl_node* w = rotate(y, unused);
    if (z == nullptr) {
      t.root = w;
    } else {
      z->link[z->link[0] == y ? 0 : 1] = w;
    }
  }
  return &n->entry;
}

avl_entry* avl_search_path(avl_tree& t, int64_t key) {
  t.found = nullptr;
  t.path_length = 0;
  int k = 0;
  avl_node* p = t.root;
  while (p != nullptr && p->entry.dist != key) {
    if (k == kMaxRecorded) deletion_depth_error();
    const uint8_t dir = key > p->entry.dist ? 1 : 0;
    t.path[k] = p;
    t.dirs[k] = dir;
    ++k;
    p = p->link[dir];
  }
  if (p == nullptr) return nullptr;
  t.path_length = k;
  t.found = p;
  return &p->entry;
}

void avl_delete_found(avl_tree& t) {
  avl_node* p = t.found;
  if (p == nullptr) return;
  t.found = nullptr;
  int k = unlink_found(t, p, t.path_length);
  *p = avl_node{};
  delete p;
  --t.count;

  // Walks back up: the subtree below place k in direction dirs[k] became one level shorter.
  while (k-- > 0) {
    avl_node* y = t.path[k];
    y->balance += t.dirs[k] == 0 ? 1 : -1;
    if (y->balance == 1 || y->balance == -1) break;
    if (y->balance == 0) continue;
    bool height_kept;
    set_path_place(t, k, rotate(y, height_kept));
    if (height_kept) break;
  }
  t.path_length = 0;
}

void thread_unlink(avl_entry* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  e->prev = nullptr;
  e->next = nullptr;
}

}  // namespace velk
