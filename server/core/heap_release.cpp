/*
 * Throttles glibc's malloc_trim through one atomic timestamp shared by all threads; without glibc
 * the function body is empty.
 */
#include "core/heap_release.h"

#include <atomic>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavo::core {

void releaseFreeHeapMemory() {
#if defined(__GLIBC__)
  static std::atomic<std::int64_t> lastRelease{0};
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count();
  auto last = lastRelease.load();
  // Zero means no release yet, so a first call passes whatever the clock reads.
  if (last != 0 && now - last < 1000) return;
  if (!lastRelease.compare_exchange_strong(last, now)) return;  // another thread releases now
  malloc_trim(0);
#endif
}

}  // namespace tavo::core
