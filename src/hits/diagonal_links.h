// The links of the scan from a diagonal slot to the most recent tuple on that diagonal that
// new hits may join. Only diagonals with a tuple in a list still queued have one, a few
// thousand at a time, so they live in a small open-addressing table instead of a table as
// large as the diagonal tables.
//
// Thread rule: owned by the scanning thread alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/diagnostics.h"
#include "hits/records.h"

namespace velk {

class diagonal_links {
 public:
  diagonal_links() { clear(); }

  // The tuple linked from `slot`, or null.
  tuple* get(uint64_t slot) const {
    for (uint64_t i = home(slot);; i = (i + 1) & mask_) {
      if (cells_[i].t == nullptr) return nullptr;
      if (cells_[i].slot == slot) return cells_[i].t;
    }
  }

  // Links `slot` to `t` (not null), replacing its link if it has one.
  void set(uint64_t slot, tuple* t) {
    uint64_t i = home(slot);
    for (; cells_[i].t != nullptr; i = (i + 1) & mask_) {
      if (cells_[i].slot == slot) {
        cells_[i].t = t;
        return;
      }
    }
    cells_[i] = cell{slot, t};
    if (++used_ * 2 > mask_ + 1) grow();
  }

  // Removes the link of `slot`, if it has one.
  void erase(uint64_t slot) {
    uint64_t i = home(slot);
    for (; cells_[i].t != nullptr; i = (i + 1) & mask_) {
      if (cells_[i].slot == slot) break;
    }
    if (cells_[i].t == nullptr) return;
    // Backward-shift deletion: move up every later cell of the run that may sit in the hole,
    // so that a probe never stops early at it.
    uint64_t hole = i;
    for (uint64_t j = (i + 1) & mask_; cells_[j].t != nullptr; j = (j + 1) & mask_) {
      const uint64_t h = home(cells_[j].slot);
      if (((j - h) & mask_) >= ((j - hole) & mask_)) {
        cells_[hole] = cells_[j];
        hole = j;
      }
    }
    cells_[hole] = cell{0, nullptr};
    --used_;
  }

  // Removes every link and gives back the memory of a table that grew large.
  void clear() {
    if (used_ == 0 && cells_.size() == kInitialCells) return;  // every cell is free already
    if (cells_.size() != kInitialCells) {
      std::vector<cell>(kInitialCells).swap(cells_);
    } else {
      std::fill(cells_.begin(), cells_.end(), cell{0, nullptr});
    }
    mask_ = kInitialCells - 1;
    used_ = 0;
  }

  uint64_t size() const { return used_; }

 private:
  struct cell {
    uint64_t slot = 0;
    tuple* t = nullptr;  // null: the cell is free
  };
  static constexpr uint64_t kInitialCells = 1024;

  uint64_t home(uint64_t slot) const { return (slot * 0x9E3779B97F4A7C15ull >> 20) & mask_; }

  void grow() {
    std::vector<cell> old;
    try {
      old.resize(2 * cells_.size());
    } catch (const std::bad_alloc&) {
      allocation_error("last_tuple_ptr_with_diag");
    }
    old.swap(cells_);
    mask_ = cells_.size() - 1;
    used_ = 0;
    for (const cell& c : old) {
      if (c.t != nullptr) set(c.slot, c.t);
    }
  }

  std::vector<cell> cells_;
  uint64_t mask_ = 0;
  uint64_t used_ = 0;
};

}  // namespace velk
