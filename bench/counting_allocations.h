#pragma once

// Counts heap allocations of a benchmark executable by replacing the global operator new. Include it in exactly one
// source file of each executable: replacement allocation functions cannot be inline.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavo::bench {

inline std::atomic<std::size_t> allocations{0};

}  // namespace tavo::bench

// The counting operator new hands out malloc'ed memory, which the matching operator delete frees.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  tavo::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
