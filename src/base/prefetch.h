// A request to bring one cache line into the cache ahead of its use, for lookups that land
// at random in large tables. GCC 12 drops two __builtin_prefetch calls of one loop body
// whose addresses come from loaded offsets; the instruction itself it keeps.
//
// Thread rule: none; reads nothing, changes nothing that a program can see.
#pragma once

namespace velk {

inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace velk
