// The diagonal tree of the grouping: an AVL tree keyed by the end diagonal of an alignment
// (q_end - s_end), one entry per key, each entry holding the list of the window's
// alignments that end on that diagonal. The entries are also threaded in key order
// (prev/next) so that a search can walk outward from a diagonal; the callers keep that
// thread (ma_tables.h), the tree only stores it.
//
// Operations record their search path in the tree object rather than recursing, so the
// accepted depth is bounded: a path of more than 255 nodes ends the process with status 1.
// Thread rule: a tree belongs to one feature and is used by its strand worker only.
#pragma once

#include <cstdint>

namespace velk {

struct list_MA;

struct avl_entry {
  int64_t dist;   // the key
  list_MA* head;  // the entry's alignments in non-decreasing s_end order; never empty in the tree
  list_MA* tail;
  avl_entry* prev;  // entry with the next smaller key, or null
  avl_entry* next;  // entry with the next larger key, or null
};

struct avl_node {
  int8_t balance;     // height of the right subtree minus height of the left: -1, 0 or +1
  avl_node* link[2];  // 0: subtree of smaller keys, 1: subtree of larger keys
  avl_entry entry;    // callers hold pointers to it; its address is fixed for the node's life
};

inline constexpr int kAvlMaxPath = 256;

struct avl_tree {
  avl_node* root = nullptr;
  int64_t count = 0;  // nodes in the tree
  // Path of the last avl_search_path: path[i] is the i-th node below the root on the way to
  // `found`, dirs[i] the direction taken from it (0 left, 1 right).
  int path_length = 0;
  avl_node* path[kAvlMaxPath] = {};
  uint8_t dirs[kAvlMaxPath] = {};
  avl_node* found = nullptr;  // node of the last successful avl_search_path, for avl_delete_found

  avl_tree() = default;
  avl_tree(const avl_tree&) = delete;
  avl_tree& operator=(const avl_tree&) = delete;
  // Frees the nodes still in the tree (not the lists their entries hold).
  ~avl_tree();
};

// The entry with `key`; otherwise the entry with the greatest smaller key; otherwise the one
// with the smallest greater key; null for an empty tree.
avl_entry* avl_find_nearest(const avl_tree& t, int64_t key);

// The entry with `key`, inserting a node when there is none. A new entry has its key set, an
// empty list and no thread links.
avl_entry* avl_probe(avl_tree& t, int64_t key);

// The entry with `key`, or null; records the path for a following avl_delete_found. No other
// operation may change the tree in between.
avl_entry* avl_search_path(avl_tree& t, int64_t key);

// Removes, clears and frees the node found by the last avl_search_path; does nothing when
// that search found nothing. Other nodes are relinked, never copied.
void avl_delete_found(avl_tree& t);

// A new node: balance 0, no children, zeroed entry.
avl_node* new_avl_node();

// Joins the entry's thread neighbours to each other and clears the entry's prev and next.
void thread_unlink(avl_entry* e);

}  // namespace velk
