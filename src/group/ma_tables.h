// The lists and candidate tables of the grouping.
//
// Every alignment of the current window is in two lists of list_MA elements: the window
// queue (ordered by s_end, no tables) and the list of its diagonal-tree entry (ordered by
// s_end, with a `customer` table of candidate successors and a `producer` table of candidate
// predecessors). A list is a head and a tail, kept in non-decreasing s_end order; equal
// s_end values keep their insertion order. Ownership: a list owns its elements, an element
// owns the tables it points to, never the alignments. Thread rule: one feature's lists and
// tables are used by its strand worker only.
#pragma once

#include <cstdint>
#include <string_view>

#include "hits/records.h"

namespace velk {

struct avl_tree;
struct avl_entry;
struct table_MA;

struct list_MA {
  MA* ma;
  list_MA* next;
  list_MA* prev;
  table_MA* customer;  // candidate successors; null for the elements of the window queue
  table_MA* producer;  // candidate predecessors; null for the elements of the window queue
};

inline constexpr int kTableMASize = 4;

// Entries 0 .. count - 1 in non-increasing score order (entry 0 is the best); equal scores
// keep their insertion order. Free places hold a null element.
struct table_MA {
  int64_t count;
  int64_t score[kTableMASize];
  list_MA* element[kTableMASize];
};

// The key of an alignment in the diagonal tree.
inline int64_t end_diagonal(const MA& a) { return a.q_end - a.s_end; }

// Inserts (g, h) into the table owned by `owner`. A full table rejects h unless it beats the
// last score; the evicted element then loses `owner` from its opposite table. True when
// inserted.
bool table_MA_insert(table_MA* table, list_MA* g, int64_t h, list_MA* owner);

// Removes g's entry, moving the later entries up; warns when g is not in the table.
void table_MA_delete(table_MA* table, list_MA* g);

// A new element for `a` without tables, placed after every element whose s_end is <= a's.
list_MA* queue_push_and_sort_MA(list_MA*& head, list_MA*& tail, MA* a);

// Unlinks and returns a's first element; null with a warning when a is not in the list.
list_MA* queue_extract_MA(list_MA*& head, list_MA*& tail, MA* a);

// Unlinks and returns the first element with cleared links; null for an empty list.
list_MA* pop_head(list_MA*& head, list_MA*& tail);

// Fills the new tree entry with one element for q_element's alignment, with two empty
// tables, and threads the entry next to `neighbour` (the avl_find_nearest result taken
// before the entry was probed; null when the tree held no other entry).
list_MA* new_data(avl_entry* entry, avl_entry* neighbour, list_MA* q_element);

// Takes a's element out of its tree entry and returns it; the entry leaves the tree and its
// thread when its list becomes empty. Null with a warning when there is no entry for a.
list_MA* tree_q_delete(avl_tree& t, MA* a);

// A zeroed table; a failed allocation reports `variable`.
table_MA* new_table_MA(std::string_view variable);

// Frees an element together with the tables it still points to.
void free_list_MA(list_MA* e);

}  // namespace velk
