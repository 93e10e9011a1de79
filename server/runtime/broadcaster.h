#pragma once

#include <cstddef>
#include <exception>
#include <memory>

#include "runtime/errors.h"
#include "runtime/fanout.h"
#include "runtime/stream.h"

namespace tavo::runtime {
namespace detail {

// In front of each subscriber of a broadcast: an item for a subscriber without demand fails it with
// BackPressureError instead of waiting, so a reader that stopped asking never holds up the publisher.
template <typename T>
class DemandCheckingSink final : public Sink<T> {
 public:
  explicit DemandCheckingSink(SinkPtr<T> downstream)
      : Sink<T>(downstream->subscription()), downstream_(std::move(downstream)) {}

  void next(const T& item) override {
    if (!this->isActive()) return;
    if (this->subscription()->takeDemand()) {
      downstream_->next(item);
    } else {
      downstream_->error(std::make_exception_ptr(BackPressureError()));
    }
  }
  void error(std::exception_ptr error) override { downstream_->error(std::move(error)); }
  void complete() override { downstream_->complete(); }

 private:
  SinkPtr<T> downstream_;
};

}  // namespace detail

// A hot broadcast point: what is published goes to the subscribers of stream() present at that moment,
// nothing is replayed. Camera states, trackers and switchers publish their updates through one. Publishing
// from several threads is safe; each item is handed to all subscribers before the next one. After complete()
// or fail(), publishing does nothing and new subscribers receive the end at once; end it before dropping the
// last copy, or present subscribers never hear the end. A subscriber that counts its demand
// (SubscriptionState::limitDemand) and has none left when an item comes is failed with BackPressureError
// ("Could not emit item downstream due to lack of requests") and dropped; the others go on.
template <typename T>
class Broadcaster {
 public:
  Broadcaster() : core_(std::make_shared<Core>()) {}

  void publish(const T& item) const { core_->fanout.publish(item); }
  void complete() const { finish(nullptr); }
  void fail(std::exception_ptr error) const { finish(std::move(error)); }

  // A new view of this broadcast point each call; all views share the subscribers.
  Stream<T> stream() const {
    std::weak_ptr<Core> weak = core_;
    // The fanout hands out one item at a time to all its sinks, and queues what a sink publishes meanwhile.
    return Stream<T>::fromSerialSource([weak](const SinkPtr<T>& sink) {
      auto core = weak.lock();
      if (!core) {
        sink->complete();
        return;
      }
      auto checked = std::make_shared<detail::DemandCheckingSink<T>>(sink);
      if (!core->fanout.add(checked)) {
        auto error = core->endError();
        error ? sink->error(error) : sink->complete();
        return;
      }
      Sink<T>* raw = checked.get();
      sink->subscription()->addTeardown([weak, raw] {
        if (auto core = weak.lock()) core->fanout.remove(raw);
      });
    });
  }

  std::size_t subscriberCount() const { return core_->fanout.size(); }

 private:
  struct Core {
    detail::Fanout<T> fanout;
    std::mutex mutex;
    bool ended = false;
    std::exception_ptr error;
    std::exception_ptr endError() {
      std::lock_guard lock(mutex);
      return error;
    }
  };

  void finish(std::exception_ptr error) const {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->ended) return;
      core_->ended = true;
      core_->error = error;
    }
    core_->fanout.finish(std::move(error));
  }

  std::shared_ptr<Core> core_;
};

}  // namespace tavo::runtime
