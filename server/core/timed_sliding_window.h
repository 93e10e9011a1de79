#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/java_text.h"
#include "core/logging.h"
#include "core/value_hash.h"

namespace tavo::core {

// One stamped value of a TimedSlidingWindow; the time is a nanosecond reading of the shared clock.
template <typename T>
class TimedEntry {
 public:
  TimedEntry(std::int64_t time, T value) : time_(time), value_(std::move(value)) {}

  std::int64_t time() const { return time_; }
  const T& value() const { return value_; }

  bool operator==(const TimedEntry& other) const { return time_ == other.time_ && sameComponent(value_, other.value_); }
  std::int32_t hashCode() const { return hashCombine(hashLong(time_), hashOf(value_)); }
  std::string toString() const { return RecordText("Entry").add("time", time_).add("value", value_).str(); }

 private:
  std::int64_t time_;
  T value_;
};

// Values stamped with a time, kept for a fixed span (adaptive shot size, the dizziness detector, movement
// smoothing of tracks). Callers pass the clock readings; the window never reads a clock itself.
// push, isFull, allMatch, reduce and size lock; update does not, since it runs inside push and isFull, so a
// caller that calls it directly must not do so concurrently with other operations.
// Entries sit in one vector whose evicted front is reclaimed in place, so a window that keeps a steady number of
// values stops allocating once its capacity has grown to fit them (it is pushed on every frame).
template <typename T>
class TimedSlidingWindow {
 public:
  using Entry = TimedEntry<T>;

  explicit TimedSlidingWindow(std::int64_t windowNanos) : windowNanos_(windowNanos) {}

  // An out-of-order timestamp is logged and still stored last; the window's time then goes back to it.
  void push(std::int64_t timestampNanos, T value) {
    std::lock_guard lock(mutex_);
    if (timestampNanos < currentTime_) {
      logger_.warn("Timed SlidingWindow push: timestampNanos < currentTime (%lld < %lld)",
                   static_cast<long long>(timestampNanos), static_cast<long long>(currentTime_));
    }
    reclaimFront();
    entries_.emplace_back(timestampNanos, std::move(value));
    update(timestampNanos);
  }

  // Evicts from the front while the oldest entry is older than the span; one exactly `windowNanos` old stays.
  // Stops at the first young-enough entry even if later ones are older (after an out-of-order push).
  void update(std::int64_t nowNanos) {
    currentTime_ = nowNanos;
    while (first_ < entries_.size() && entries_[first_].time() < nowNanos - windowNanos_) ++first_;
    if (first_ == entries_.size()) {
      entries_.clear();
      first_ = 0;
    }
  }

  // Full once it holds a value at least 90% of the span old.
  bool isFull(std::int64_t nowNanos) {
    std::lock_guard lock(mutex_);
    update(nowNanos);
    const std::int64_t threshold = nowNanos - (windowNanos_ * 9) / 10;
    for (std::size_t i = first_; i < entries_.size(); ++i) {
      if (entries_[i].time() <= threshold) return true;
    }
    return false;
  }

  template <typename Predicate>
  bool allMatch(Predicate predicate) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = first_; i < entries_.size(); ++i) {
      if (!predicate(entries_[i].value())) return false;
    }
    return true;
  }

  // Sequential fold of the values, oldest first; the combiner is accepted for callers written against a parallel
  // fold and never needed. Does not evict: call update first for a current view.
  template <typename U, typename Accumulator, typename Combiner>
  U reduce(U identity, Accumulator accumulator, Combiner) const {
    return reduce(std::move(identity), std::move(accumulator));
  }

  template <typename U, typename Accumulator>
  U reduce(U identity, Accumulator accumulator) const {
    std::lock_guard lock(mutex_);
    U result = std::move(identity);
    for (std::size_t i = first_; i < entries_.size(); ++i) result = accumulator(std::move(result), entries_[i].value());
    return result;
  }

  std::int32_t size() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(entries_.size() - first_);
  }

  // Forgets every value; the window's time stays.
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    first_ = 0;
  }

 private:
  // Before a push into a full vector: moves the live entries to the front when at least half the slots are
  // evicted ones, so each entry is moved about once per capacity's worth of pushes; otherwise the vector grows.
  void reclaimFront() {
    if (entries_.size() < entries_.capacity() || first_ * 2 < entries_.size()) return;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }

  const std::int64_t windowNanos_;
  Logger logger_{"tavo.core"};
  std::int64_t currentTime_ = std::numeric_limits<std::int64_t>::min();
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // live from first_ on
  std::size_t first_ = 0;
};

}  // namespace tavo::core
