/*
 * Keeps the linked lists, the small score-ordered tables and the diagonal-tree entries consistent
 * with one another while alignments enter and leave the window. Lists are changed through two link
 * helpers that maintain head and tail. Candidate links are held from both sides, so pushing an
 * element out of a full table also removes the owner from that element's opposite table. An entry
 * joins the key-ordered thread when it is filled and leaves thread and tree once its list is
 * empty.
 */
#include "group/ma_tables.h"

#include <utility>

#include "base/diagnostics.h"
#include "group/avl_tree.h"

namespace velk {
namespace {

// Moves entry i toward the front while its score beats the one before it.
void move_up(table_MA* table, int64_t i) {
  for (; i > 0 && table->score[i] > table->score[i - 1]; --i) {
    std::swap(table->score[i], table->score[i - 1]);
    std::swap(table->element[i], table->element[i - 1]);
  }
}

// A null `before` means the front, so the old head must be read into e->next before head is
// overwritten.
void link_after(list_MA*& head, list_MA*& tail, list_MA* before, list_MA* e) {
  e->prev = before;
  e->next = before != nullptr ? before->next : head;
  if (e->next != nullptr) {
    e->next->prev = e;
  } else {
    tail = e;
  }
  if (before != nullptr) {
    before->next = e;
  } else {
    head = e;
  }
}

void unlink(list_MA*& head, list_MA*& tail, list_MA* e) {
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    head = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    tail = e->prev;
  }
  e->next = nullptr;
  e->prev = nullptr;
}

}  // namespace

table_MA* new_table_MA(std::string_view variable) { return checked_new<table_MA>(variable); }

// The alignment is not freed, and tables of other elements that still name e are not updated.
void free_list_MA(list_MA* e) {
  delete e->customer;
  delete e->producer;
  delete e;
}

bool table_MA_insert(table_MA* table, list_MA* g, int64_t h, list_MA* owner) {
  if (table->count < kTableMASize) {
    const int64_t i = table->count++;
    table->score[i] = h;
    table->element[i] = g;
    move_up(table, i);
    return true;
  }
  constexpr int64_t last = kTableMASize - 1;
  // A tie with the last score is rejected too. With scores 9, 7, 5, 3 and h = 8, the 3 is evicted
  // and the 8 moves up from the last place to give 9, 8, 7, 5.
  if (table->score[last] >= h) return false;
  list_MA* evicted = table->element[last];
  table->score[last] = h;
  table->element[last] = g;
  if (table == owner->producer) {
    table_MA_delete(evicted->customer, owner);
  } else if (table == owner->customer) {
    table_MA_delete(evicted->producer, owner);
  } else {
    warning("table_MA_insert() : missing l in concurrent list");
  }
  move_up(table, last);
  return true;
}

void table_MA_delete(table_MA* table, list_MA* g) {
  int64_t i = 0;
  while (table != nullptr && i < kTableMASize && table->element[i] != g) ++i;
  // Free places hold null, so a null g would match one of them and the count would drop for
  // nothing.
  if (table == nullptr || i == kTableMASize || g == nullptr) {
    warning("table_MA_delete() element not found");
    return;
  }
  for (; i + 1 < kTableMASize; ++i) {
    table->score[i] = table->score[i + 1];
    table->element[i] = table->element[i + 1];
  }
  table->score[kTableMASize - 1] = 0;
  table->element[kTableMASize - 1] = nullptr;
  --table->count;
}

list_MA* queue_push_and_sort_MA(list_MA*& head, list_MA*& tail, MA* a) {
  list_MA* e = checked_new<list_MA>("new_list_MA");
  e->ma = a;
  list_MA* before = tail;
  while (before != nullptr && before->ma->s_end > a->s_end) before = before->prev;
  link_after(head, tail, before, e);
  return e;
}

list_MA* queue_extract_MA(list_MA*& head, list_MA*& tail, MA* a) {
  list_MA* e = head;
  while (e != nullptr && e->ma != a) e = e->next;
  if (e == nullptr) {
    warning("queue_extract_MA() : missing MA in the queue");
    return nullptr;
  }
  unlink(head, tail, e);
  return e;
}

list_MA* pop_head(list_MA*& head, list_MA*& tail) {
  list_MA* e = head;
  if (e != nullptr) unlink(head, tail, e);
  return e;
}

list_MA* new_data(avl_entry* entry, avl_entry* neighbour, list_MA* q_element) {
  list_MA* first = checked_new<list_MA>("first");
  first->ma = q_element->ma;
  entry->dist = end_diagonal(*first->ma);
  entry->prev = nullptr;
  entry->next = nullptr;
  entry->head = entry->tail = first;
  first->customer = new_table_MA("first->customer");
  first->producer = new_table_MA("first->producer");
  if (neighbour == nullptr) return first;
  if (neighbour->dist > entry->dist) {
    // The neighbour was the smallest key: the entry goes in front of it.
    entry->next = neighbour;
    neighbour->prev = entry;
  } else {
    entry->prev = neighbour;
    // With keys 3 and 9 threaded and a new 5 next to 3, the entry takes over 3's link to 9 before
    // 3 is pointed at it.
    entry->next = neighbour->next;
    if (neighbour->next != nullptr) neighbour->next->prev = entry;
    neighbour->next = entry;
  }
  return first;
}

list_MA* tree_q_delete(avl_tree& t, MA* a) {
  avl_entry* entry = avl_search_path(t, end_diagonal(*a));
  if (entry == nullptr) {
    warning("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  // The match is by pointer, so other alignments ending on the same diagonal stay in the entry.
  list_MA* e = queue_extract_MA(entry->head, entry->tail, a);
  if (entry->head == nullptr) {
    // The thread is mended first, while the entry still exists; the deletion then relies on the
    // search above, as it is given only the tree.
    thread_unlink(entry);
    avl_delete_found(t);
  }
  return e;
}

}  // namespace velk
