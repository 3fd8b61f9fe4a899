// A rows x cols table of 64-bit cells (integers or reals) in one block; row r starts at
// cell r * cols. Cells are not initialised. A failed allocation reports "itable".
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "base/diagnostics.h"

namespace velk {

template <class T>
class direct_table {
 public:
  direct_table() = default;
  direct_table(int64_t rows, int64_t cols) { allocate(rows, cols); }

  void allocate(int64_t rows, int64_t cols) {
    cells_.reset(new (std::nothrow) T[static_cast<std::size_t>(rows * cols)]);
    if (!cells_ && rows * cols > 0) allocation_error("itable");
    rows_ = rows;
    cols_ = cols;
  }

  T* operator[](int64_t r) { return cells_.get() + r * cols_; }
  const T* operator[](int64_t r) const { return cells_.get() + r * cols_; }
  T* data() { return cells_.get(); }
  const T* data() const { return cells_.get(); }
  int64_t rows() const { return rows_; }
  int64_t cols() const { return cols_; }

 private:
  std::unique_ptr<T[]> cells_;
  int64_t rows_ = 0;
  int64_t cols_ = 0;
};

// The table allocator of the whole program.
template <class T>
direct_table<T> int_directtable(int64_t rows, int64_t cols) {
  return direct_table<T>(rows, cols);
}

}  // namespace velk
