/*
 * Hands items from producing to consuming threads through one mutex, one condition variable and a
 * store that decides the order. The queue does all locking, waiting and capacity checks; the
 * stores are plain containers that rely on being called under its mutex. Each change that adds or
 * removes items wakes the waiting threads, which then test their own condition again.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/interruption.h"

namespace tavo::runtime {

namespace detail {

// Keeps arrival order. pop() must not meet an empty store, since front() would then be undefined;
// the queue checks size() under its lock first.
template <typename T>
class FifoStore {
 public:
  void push(T item) { items_.push_back(std::move(item)); }
  T pop() {
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  std::size_t size() const { return items_.size(); }
  template <typename Predicate>
  void extractIf(Predicate matches, std::vector<T>& out) {
    // The stable partition keeps the order of both groups: taking the even items out of 1, 2, 3, 4
    // leaves 1, 3 and appends 2, 4 to `out`.
    auto keep = std::stable_partition(items_.begin(), items_.end(), [&](const T& item) { return !matches(item); });
    std::move(keep, items_.end(), std::back_inserter(out));
    items_.erase(keep, items_.end());
  }

 private:
  std::deque<T> items_;
};

// Keeps a binary heap in a vector, with the least item by Compare at the front. Like the other
// store it needs a non-empty state for pop().
template <typename T, typename Compare>
class HeapStore {
 public:
  void push(T item) {
    items_.push_back(std::move(item));
    std::push_heap(items_.begin(), items_.end(), greater_);
  }
  T pop() {
    // Moves the least item to the back and restores the heap among the rest, so that pop_back()
    // can remove it cheaply.
    std::pop_heap(items_.begin(), items_.end(), greater_);
    T item = std::move(items_.back());
    items_.pop_back();
    return item;
  }
  std::size_t size() const { return items_.size(); }
  template <typename Predicate>
  void extractIf(Predicate matches, std::vector<T>& out) {
    auto keep = std::partition(items_.begin(), items_.end(), [&](const T& item) { return !matches(item); });
    std::move(keep, items_.end(), std::back_inserter(out));
    items_.erase(keep, items_.end());
    // The partition ignores heap order, so the heap is rebuilt before the next push or pop relies
    // on it.
    std::make_heap(items_.begin(), items_.end(), greater_);
  }

 private:
  // The standard heap algorithms put the greatest item first, so the arguments are swapped to
  // bring the least there. With 10 and 30, less(10, 30) makes 30 rank below 10, and 10 is served
  // first.
  struct Greater {
    Compare less;
    bool operator()(const T& a, const T& b) const { return less(b, a); }
  };
  std::vector<T> items_;
  Greater greater_;
};

}  // namespace detail

// A thread-safe queue whose waits honour the calling thread's stop token (InterruptedError). Store decides
// the order: first in, first out, or least first.
template <typename T, typename Store>
class BasicBlockingQueue {
 public:
  explicit BasicBlockingQueue(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {
    // With no room at all, put() would wait until interrupted and offer() would refuse every item.
    if (capacity == 0) throw std::invalid_argument("A queue needs room for one item");
  }

  // Waits for room.
  void put(T item) {
    std::unique_lock lock(mutex_);
    core::waitInterruptible(changed_, lock, [&] { return store_.size() < capacity_; });
    store_.push(std::move(item));
    // Producers and consumers wait on the same condition variable, so all are woken; waking just
    // one could pick a thread whose condition still does not hold.
    changed_.notify_all();
  }
  // False, the item dropped, when the queue is full.
  bool offer(T item) {
    std::lock_guard lock(mutex_);
    if (store_.size() >= capacity_) return false;
    store_.push(std::move(item));
    changed_.notify_all();
    return true;
  }
  T take() {
    std::unique_lock lock(mutex_);
    core::waitInterruptible(changed_, lock, [&] { return store_.size() > 0; });
    return popLocked();
  }
  // Waits at most `timeout` for an item.
  std::optional<T> poll(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // False means the time ran out with the store still empty; an interruption leaves by exception
    // instead.
    if (!core::waitUntilInterruptible(changed_, lock, core::deadlineAfter(timeout),
                                      [&] { return store_.size() > 0; })) {
      return std::nullopt;
    }
    return popLocked();
  }
  std::optional<T> tryPoll() {
    std::lock_guard lock(mutex_);
    if (store_.size() == 0) return std::nullopt;
    return popLocked();
  }
  // Removes and answers every item that matches, in one step.
  template <typename Predicate>
  std::vector<T> removeIf(Predicate matches) {
    std::vector<T> removed;
    std::lock_guard lock(mutex_);
    // The predicate runs while mutex_ is held, so it must not call back into this queue.
    store_.extractIf(matches, removed);
    // Removal makes room, which a blocked put() may be waiting for.
    if (!removed.empty()) changed_.notify_all();
    return removed;
  }
  // Items come out in the store's inner order: by arrival for the FIFO, but not sorted for the
  // heap.
  std::vector<T> drain() {
    return removeIf([](const T&) { return true; });
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return store_.size();
  }

 private:
  // The caller holds mutex_ and has seen at least one item. The notification tells waiting
  // producers about the freed place.
  T popLocked() {
    T item = store_.pop();
    changed_.notify_all();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Store store_;
};

// First in, first out; optionally bounded.
template <typename T>
using BlockingQueue = BasicBlockingQueue<T, detail::FifoStore<T>>;

// Least item first by Compare (ties in no defined order), as the prediction workers serve the oldest frame.
template <typename T, typename Compare = std::less<T>>
using PriorityBlockingQueue = BasicBlockingQueue<T, detail::HeapStore<T, Compare>>;

}  // namespace tavo::runtime
