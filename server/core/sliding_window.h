#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <utility>

namespace tavo::core {

// The last `capacity` values of a signal, oldest first, with predicate queries and a fold. Cut detection and the
// audio and presentation analysers keep their recent results in one. Every operation holds the window's lock;
// predicates and operators run under it and must not call back into the window.
template <typename T>
class SlidingWindow {
 public:
  explicit SlidingWindow(std::int32_t capacity) : capacity_(capacity) {}

  // Appends the value and drops the oldest while more than `capacity` are held.
  void push(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    while (static_cast<std::int64_t>(values_.size()) > capacity_ && !values_.empty()) values_.pop_front();
  }

  std::int32_t size() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(values_.size());
  }

  void clear() {
    std::lock_guard lock(mutex_);
    values_.clear();
  }

  bool contains(const T& value) const {
    std::lock_guard lock(mutex_);
    for (const T& held : values_) {
      if (held == value) return true;
    }
    return false;
  }

  template <typename Predicate>
  bool allMatch(Predicate predicate) const {
    std::lock_guard lock(mutex_);
    for (const T& held : values_) {
      if (!predicate(held)) return false;
    }
    return true;
  }

  template <typename Predicate>
  bool anyMatch(Predicate predicate) const {
    std::lock_guard lock(mutex_);
    for (const T& held : values_) {
      if (predicate(held)) return true;
    }
    return false;
  }

  template <typename Predicate>
  std::int64_t count(Predicate predicate) const {
    std::lock_guard lock(mutex_);
    std::int64_t matching = 0;
    for (const T& held : values_) {
      if (predicate(held)) ++matching;
    }
    return matching;
  }

  // Folds oldest first: op(op(identity, oldest), next) ...; the identity when empty.
  template <typename Operator>
  T reduce(T identity, Operator op) const {
    std::lock_guard lock(mutex_);
    T result = std::move(identity);
    for (const T& held : values_) result = op(std::move(result), held);
    return result;
  }

 private:
  const std::int32_t capacity_;
  mutable std::mutex mutex_;
  std::list<T> values_;
};

}  // namespace tavo::core
