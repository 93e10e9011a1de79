#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/sink.h"

namespace tavo::runtime::detail {

// The subscribers of a hot stream and the serial hand-out of items to them. An item goes to every sink
// present when its turn comes, one sink after the other. Items that arrive during a hand-out (from another
// thread, or from a subscriber's own callback) wait and are handed out by the thread already doing it.
// No lock is held while a sink runs.
template <typename T>
class Fanout {
 public:
  explicit Fanout(std::size_t capacity = Delivery::kUnbounded) : capacity_(capacity) {}

  // False when the fanout has finished; the sink was not added.
  bool add(const SinkPtr<T>& sink) {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    auto next = std::make_shared<Sinks>(*sinks_);
    next->push_back(sink);
    sinks_ = std::move(next);
    return true;
  }
  // Answers the number of sinks left.
  std::size_t remove(const Sink<T>* sink) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Sinks>();
    next->reserve(sinks_->size());
    for (const auto& present : *sinks_) {
      if (present.get() != sink) next->push_back(present);
    }
    sinks_ = std::move(next);
    return sinks_->size();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return sinks_->size();
  }

  // False when `capacity` items already wait (the item is not taken). After finish() items are ignored.
  bool publish(const T& item) {
    std::unique_lock lock(mutex_);
    if (finished_) return true;
    if (!handingOut_) {
      handingOut_ = true;  // nobody hands out: deliver from here without queueing
      auto sinks = sinks_;
      lock.unlock();
      for (const auto& sink : *sinks) sink->next(item);
      handOut();
      return true;
    }
    if (pending_.size() >= capacity_) return false;
    pending_.push_back(Event{item, nullptr});
    return true;
  }

  // Completes (error null) or fails every sink present once the waiting items are out; later sinks are
  // refused by add().
  void finish(std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    pending_.push_back(Event{std::nullopt, std::move(error)});
    if (handingOut_) return;
    handingOut_ = true;
    lock.unlock();
    handOut();
  }

 private:
  using Sinks = std::vector<SinkPtr<T>>;
  struct Event {
    std::optional<T> item;  // none: the end, with `error` or as completion
    std::exception_ptr error;
  };

  void handOut() {
    while (true) {
      std::unique_lock lock(mutex_);
      if (pending_.empty()) {
        handingOut_ = false;
        return;
      }
      Event event = std::move(pending_.front());
      pending_.pop_front();
      auto sinks = sinks_;
      if (!event.item) sinks_ = std::make_shared<Sinks>();
      lock.unlock();
      for (const auto& sink : *sinks) {
        if (event.item) {
          sink->next(*event.item);
        } else if (event.error) {
          sink->error(event.error);
        } else {
          sink->complete();
        }
      }
    }
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Sinks> sinks_ = std::make_shared<Sinks>();
  std::deque<Event> pending_;
  bool handingOut_ = false;
  bool finished_ = false;
};

}  // namespace tavo::runtime::detail
