#pragma once

#include <mutex>
#include <utility>

namespace tavo::core {

// One shared or weak pointer that one thread replaces while others read it: each load is a copy taken under a
// small lock, and a replaced value is released outside it. Used where std::atomic<std::shared_ptr> would do, but
// without its library's lock that the thread sanitizer cannot see through.
template <typename Pointer>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(Pointer value) : value_(std::move(value)) {}
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  Pointer load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The value in place, for a caller that holds a lock every store is made under: no store runs meanwhile, and
  // other threads only read it. Saves the lock and the copy on a path that reads it for every frame.
  const Pointer& unguarded() const { return value_; }
  void store(Pointer value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
  }

 private:
  mutable std::mutex mutex_;
  Pointer value_;
};

}  // namespace tavo::core
