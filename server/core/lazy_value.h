#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace tavo::core {

// A value computed on first use and kept, safe to ask for from several threads: the first caller computes it
// under a lock, later callers read it without one. Copies carry the value if it is already there. For caches
// of immutable objects whose computed parts depend only on their fixed state.
template <typename T>
class LazyValue {
 public:
  LazyValue() = default;
  LazyValue(const LazyValue& other) { copyFrom(other); }
  LazyValue& operator=(const LazyValue& other) {
    if (this != &other) {
      std::lock_guard lock(mutex_);
      value_.reset();
      ready_.store(false, std::memory_order_relaxed);
      copyFrom(other);
    }
    return *this;
  }

  // The kept value, computed by `compute` on the first call. A `compute` that throws leaves the value unset.
  template <typename Compute>
  const T& get(Compute&& compute) const {
    if (!ready_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      if (!ready_.load(std::memory_order_relaxed)) {
        value_.emplace(std::forward<Compute>(compute)());
        ready_.store(true, std::memory_order_release);
      }
    }
    return *value_;
  }

  bool isSet() const { return ready_.load(std::memory_order_acquire); }

  // For an object that no other thread can see yet (a copy just made): sets or forgets the value without the
  // lock, which a first get would take. Publishing the object afterwards makes the value visible with it.
  const T& setUnshared(T value) {
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_relaxed);
    return *value_;
  }
  // The kept value, or null before it is computed: the inline fast path of a caller whose get is out of line.
  const T* ifSet() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
  void resetUnshared() {
    value_.reset();
    ready_.store(false, std::memory_order_relaxed);
  }

 private:
  void copyFrom(const LazyValue& other) {
    if (other.isSet()) {
      value_ = other.value_;
      ready_.store(true, std::memory_order_release);
    }
  }

  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

}  // namespace tavo::core
