// A comparable view of tuple chains for the unit tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "hits/records.h"

namespace velk_test {

struct tuple_view {
  int64_t end, diag, size;
  bool operator==(const tuple_view&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const tuple_view& t) {
  return os << "{" << t.end << "," << t.diag << "," << t.size << "}";
}

// The tuples of a chain, from `first` to the tuple whose next is none.
inline std::vector<tuple_view> chain_of(const velk::tuple* first) {
  std::vector<tuple_view> v;
  for (const velk::tuple* t = first; t != nullptr; t = t->next) {
    v.push_back({t->end, t->diag, t->size});
  }
  return v;
}

}  // namespace velk_test
