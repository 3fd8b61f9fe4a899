// Storage for the large tables that the scan reads at random (the diagonal table, the seed
// indexes and the sequence codes that the extensions read): from 4 MB on they are placed on 2 MB
// boundaries and offered to the kernel for transparent huge pages, so that a lookup rarely misses
// the TLB as well as the cache.
//
// Thread rule: none; an allocator without state.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace velk {

template <class T>
struct large_table_allocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kLarge = std::size_t{4} << 20;
  // Under AddressSanitizer every table is allocated to its exact size, so that a slot read
  // past its end is reported instead of landing in the rounding to 2 MB.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kExact = true;
#else
  static constexpr bool kExact = false;
#endif

  large_table_allocator() = default;
  template <class U>
  large_table_allocator(const large_table_allocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge || kExact) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // only advice: without it the table still works
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kLarge || kExact) {
      std::allocator<T>().deallocate(p, n);
    } else {
      std::free(p);
    }
  }

  template <class U>
  bool operator==(const large_table_allocator<U>&) const {
    return true;
  }
};

template <class T>
using large_vector = std::vector<T, large_table_allocator<T>>;

}  // namespace velk
