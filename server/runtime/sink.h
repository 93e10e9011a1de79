#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/errors.h"
#include "runtime/executor.h"
#include "runtime/subscription.h"

namespace tavo::runtime {

// What a source pushes into: items, then at most one completion or failure. Every stage of one subscription
// shares its SubscriptionState; a source stops pushing once isActive() turns false.
template <typename T>
class Sink {
 public:
  explicit Sink(std::shared_ptr<SubscriptionState> subscription) : subscription_(std::move(subscription)) {}
  virtual ~Sink() = default;

  virtual void next(const T& item) = 0;
  virtual void error(std::exception_ptr error) = 0;
  virtual void complete() = 0;

  bool isActive() const { return subscription_->isActive(); }
  const std::shared_ptr<SubscriptionState>& subscription() const { return subscription_; }

 private:
  std::shared_ptr<SubscriptionState> subscription_;
};

template <typename T>
using SinkPtr = std::shared_ptr<Sink<T>>;

// The callbacks of a subscriber. They run one at a time, never under a lock of the stream.
template <typename T>
struct Observer {
  std::function<void(const T&)> onNext{};
  std::function<void(std::exception_ptr)> onError{};  // unset: the failure is logged
  std::function<void()> onComplete{};
};

// What happens to items that reach a subscriber while it is still busy with an earlier one. That happens when
// it is delivered on an executor (the emitting thread then never waits for it) or when a source emits from
// several threads.
enum class Overflow {
  kQueue,         // keep every item
  kDropWhenBusy,  // no buffer: an item that finds the subscriber busy is dropped
  kKeepLatest,    // keep only the newest pending item
  kDropOldest,    // bounded queue; when full, the oldest waiting item goes
  kFail,          // bounded queue; when full, the subscriber fails with "Queue is full"
};

struct Delivery {
  Overflow overflow = Overflow::kQueue;
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  Executor* executor = nullptr;  // null: deliver on the emitting thread

  static Delivery queued(Executor* executor = nullptr) { return {Overflow::kQueue, kUnbounded, executor}; }
  static Delivery dropWhenBusy(Executor* executor = nullptr) { return {Overflow::kDropWhenBusy, 0, executor}; }
  static Delivery keepLatest(Executor* executor = nullptr) { return {Overflow::kKeepLatest, 1, executor}; }
  static Delivery dropOldest(std::size_t capacity, Executor* executor = nullptr) {
    return {Overflow::kDropOldest, capacity, executor};
  }
  static Delivery failWhenFull(std::size_t capacity, Executor* executor = nullptr) {
    return {Overflow::kFail, capacity, executor};
  }

  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
};

namespace detail {

void logDroppedFailure(std::exception_ptr error);
void logSubscriberFailure(const char* what);

// The last stage of a subscription: calls the subscriber's callbacks inside the delivery bracket. A callback
// that throws is logged and its subscription cancelled; the source and other subscribers carry on.
template <typename T>
class ObserverSink : public Sink<T> {
 public:
  ObserverSink(std::shared_ptr<SubscriptionState> state, Observer<T> observer)
      : Sink<T>(std::move(state)), observer_(std::move(observer)) {}

  void next(const T& item) override {
    auto& state = *this->subscription();
    if (!state.beginDelivery()) return;
    bool failed = false;
    try {
      if (observer_.onNext) observer_.onNext(item);
    } catch (const std::exception& e) {
      logSubscriberFailure(e.what());
      failed = true;
    } catch (...) {
      logSubscriberFailure("unknown error");
      failed = true;
    }
    state.endDelivery();
    if (failed) state.cancel();
  }
  void error(std::exception_ptr error) override {
    finish([&] {
      if (observer_.onError) {
        observer_.onError(error);
      } else {
        logDroppedFailure(error);
      }
    });
  }
  void complete() override {
    finish([&] {
      if (observer_.onComplete) observer_.onComplete();
    });
  }

 private:
  template <typename Call>
  void finish(Call call) {
    auto& state = *this->subscription();
    if (!state.beginDelivery()) return;
    try {
      call();
    } catch (const std::exception& e) {
      logSubscriberFailure(e.what());
    } catch (...) {
      logSubscriberFailure("unknown error");
    }
    state.endDelivery();
    state.terminate();
  }

  Observer<T> observer_;
};

// Hands items on one at a time, in order, whatever thread they arrive on, applying a Delivery: items that
// arrive during a delivery wait (or are dropped) by its policy and are handed on by the thread already
// delivering, or by the executor. Nothing is called under its lock.
template <typename T>
class SerialSink : public Sink<T>, public std::enable_shared_from_this<SerialSink<T>> {
 public:
  SerialSink(SinkPtr<T> downstream, Delivery delivery)
      : Sink<T>(downstream->subscription()), downstream_(std::move(downstream)), delivery_(delivery) {
    validate(delivery_);
  }

  static void validate(const Delivery& delivery) {
    if (delivery.capacity == 0 && delivery.overflow != Overflow::kDropWhenBusy) {
      throw std::invalid_argument("A delivery queue needs room for one item");
    }
  }

  void next(const T& item) override {
    if (!this->isActive()) return;
    std::unique_lock lock(mutex_);
    if (terminalQueued_) return;
    if (!draining_ && queue_.empty() && !delivery_.executor) {
      draining_ = true;  // fast path: nobody delivering, hand it on from here without queueing
      lock.unlock();
      downstream_->next(item);
      drain();
      return;
    }
    if (!accept(item) || draining_) return;
    draining_ = true;
    lock.unlock();
    start();
  }
  void error(std::exception_ptr error) override { finish(std::move(error)); }
  void complete() override { finish(nullptr); }

 private:
  // Caller holds mutex_. False when the item was dropped or merged into a pending one.
  bool accept(const T& item) {
    switch (delivery_.overflow) {
      case Overflow::kQueue:
        break;
      case Overflow::kDropWhenBusy:
        if (draining_) return false;
        break;
      case Overflow::kKeepLatest:
        if (!queue_.empty()) {
          queue_.back() = item;
          return false;
        }
        break;
      case Overflow::kDropOldest:
        if (queue_.size() >= delivery_.capacity) queue_.pop_front();
        break;
      case Overflow::kFail:
        if (queue_.size() >= delivery_.capacity) {
          terminalQueued_ = true;
          terminalError_ = std::make_exception_ptr(QueueFullError());
          return true;
        }
        break;
    }
    queue_.push_back(item);
    return true;
  }

  void finish(std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    if (terminalQueued_) return;
    terminalQueued_ = true;
    terminalError_ = std::move(error);
    if (draining_) return;
    draining_ = true;
    lock.unlock();
    start();
  }

  void start() {
    if (!delivery_.executor) {
      drain();
      return;
    }
    try {
      delivery_.executor->execute([self = this->shared_from_this()] { self->drain(); });
    } catch (const std::exception& e) {
      logSubscriberFailure(e.what());  // the executor is shut down: nobody can deliver any more
      this->subscription()->cancel();
    }
  }

  void drain() {
    // Yield a shared executor now and then, so that one busy subscriber does not starve the others.
    constexpr int kBatch = 64;
    for (int delivered = 0;; ++delivered) {
      std::unique_lock lock(mutex_);
      if (!this->isActive()) {
        queue_.clear();
        draining_ = false;
        return;
      }
      if (!queue_.empty()) {
        if (delivery_.executor && delivered >= kBatch) {
          lock.unlock();
          start();
          return;
        }
        T item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        downstream_->next(item);
        continue;
      }
      if (terminalQueued_ && !terminalDelivered_) {
        terminalDelivered_ = true;  // draining_ stays set: nothing is ever handed on again
        auto error = terminalError_;
        lock.unlock();
        if (error) {
          downstream_->error(error);
        } else {
          downstream_->complete();
        }
        return;
      }
      if (!terminalQueued_) draining_ = false;
      return;
    }
  }

  SinkPtr<T> downstream_;
  const Delivery delivery_;
  std::mutex mutex_;
  std::deque<T> queue_;
  bool draining_ = false;
  bool terminalQueued_ = false;
  bool terminalDelivered_ = false;
  std::exception_ptr terminalError_;
};

}  // namespace detail
}  // namespace tavo::runtime
