#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tavo::http {

// What a full send queue does with one more item.
enum class OverflowPolicy {
  DropOldest,  // discard the oldest waiting item and keep the new one
  DropNewest,  // discard the new item
  Close,       // cut the connection off
};

enum class EnqueueOutcome { Queued, DroppedOldest, DroppedNewest, Overflowed, Closed };

// The bounded hand-over between producers on any thread and the one connection that writes the items out on its
// I/O thread. Producers never wait: a full queue applies its policy. Used by event streams and WebSocket connections.
template <typename T>
class SendQueue {
 public:
  struct Drained {
    std::deque<T> items;
    bool closeRequested = false;  // the producer asked to end after these items
    bool overflowed = false;      // the queue overflowed under OverflowPolicy::Close
  };

  SendQueue(std::size_t capacity, OverflowPolicy policy) : capacity_(capacity), policy_(policy) {
    if (capacity == 0) throw std::invalid_argument("A send queue needs a capacity of at least 1");
  }

  EnqueueOutcome push(T item) {
    std::lock_guard lock(mutex_);
    if (closed_) return EnqueueOutcome::Closed;
    auto outcome = EnqueueOutcome::Queued;
    if (items_.size() >= capacity_) {
      ++dropped_;
      switch (policy_) {
        case OverflowPolicy::DropNewest:
          return EnqueueOutcome::DroppedNewest;
        case OverflowPolicy::DropOldest:
          items_.pop_front();
          outcome = EnqueueOutcome::DroppedOldest;
          break;
        case OverflowPolicy::Close:
          items_.clear();
          closed_ = true;
          overflowed_ = true;
          wakeLocked();
          return EnqueueOutcome::Overflowed;
      }
    }
    items_.push_back(std::move(item));
    wakeLocked();
    return outcome;
  }

  // Producer side: no more items; the connection ends once the waiting ones are out.
  void requestClose() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    closeRequested_ = true;
    wakeLocked();
  }

  // Connection side: takes everything waiting and re-arms the wake-up.
  Drained takeAll() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    Drained drained{std::move(items_), closeRequested_, overflowed_};
    items_.clear();
    return drained;
  }

  struct Next {
    std::optional<T> item;
    bool closeRequested = false;  // nothing waits any more and the producer asked to end
    bool overflowed = false;
  };

  // Connection side: takes the oldest waiting item; the wake-up re-arms once nothing waits.
  Next takeOne() {
    std::lock_guard lock(mutex_);
    Next next;
    if (!items_.empty()) {
      next.item = std::move(items_.front());
      items_.pop_front();
    }
    if (items_.empty()) wakePending_ = false;
    next.closeRequested = closeRequested_ && items_.empty();
    next.overflowed = overflowed_;
    return next;
  }

  // Connection side: `waker` is called (under the queue's lock, so it must only post) when items arrive.
  void attach(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
    wakePending_ = false;
    if (!items_.empty() || closeRequested_ || overflowed_) wakeLocked();
  }

  // Connection side: the connection is gone; later pushes answer Closed. Once this returns no waker runs.
  void detach() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waker_ = nullptr;
    items_.clear();
  }

  bool isOpen() const {
    std::lock_guard lock(mutex_);
    return !closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::size_t dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  std::size_t capacity() const { return capacity_; }
  OverflowPolicy policy() const { return policy_; }

 private:
  void wakeLocked() {
    if (waker_ && !wakePending_) {
      wakePending_ = true;
      waker_();
    }
  }

  const std::size_t capacity_;
  const OverflowPolicy policy_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::function<void()> waker_;
  bool wakePending_ = false;
  bool closed_ = false;
  bool closeRequested_ = false;
  bool overflowed_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace tavo::http
