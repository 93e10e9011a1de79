#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/executor.h"
#include "runtime/future.h"
#include "runtime/sink.h"
#include "runtime/subscription.h"

namespace tavo::runtime {

// A stream of many items: camera state updates, video frames, tracker updates, switcher events. A Stream is a
// recipe: each subscription runs its source anew, and the source pushes into the subscription's sink. Hot
// streams (Broadcaster, share()) hand every subscriber what is emitted while it is subscribed. Items are
// passed by const reference and copied only into queues, so share big payloads through shared_ptr.
template <typename T>
class Stream {
 public:
  using value_type = T;
  // Runs on the subscribing thread; pushes into the sink now or later, from any thread, and registers what
  // stops it with sink->subscription()->addTeardown().
  using Source = std::function<void(const SinkPtr<T>&)>;

  Stream() : Stream(Source([](const SinkPtr<T>&) {})) {}
  explicit Stream(Source source) : source_(std::make_shared<const Source>(std::move(source))) {}
  // A source that calls each sink one call at a time: never from two threads at once, never from inside the
  // sink's own call. A subscriber delivered on the emitting thread then needs no serialising stage, and its
  // items reach it without a lock taken per item.
  static Stream fromSerialSource(Source source) {
    Stream stream(std::move(source));
    stream.serial_ = true;
    return stream;
  }

  static Stream empty() {
    return Stream([](const SinkPtr<T>& sink) { sink->complete(); });
  }
  static Stream failed(std::exception_ptr error) {
    return Stream([error](const SinkPtr<T>& sink) { sink->error(error); });
  }

  Subscription subscribe(Observer<T> observer, Delivery delivery = {}) const {
    auto state = std::make_shared<SubscriptionState>();
    subscribeWith(state, std::move(observer), delivery);
    return Subscription(state);
  }
  Subscription subscribe(std::function<void(const T&)> onNext, Delivery delivery = {}) const {
    return subscribe(Observer<T>{std::move(onNext), nullptr, nullptr}, delivery);
  }
  // Subscribes with a state made by the caller, who may then hold or cancel it as it likes.
  void subscribeWith(const std::shared_ptr<SubscriptionState>& state, Observer<T> observer,
                     Delivery delivery = {}) const {
    auto terminal = std::make_shared<detail::ObserverSink<T>>(state, std::move(observer));
    if (serial_ && delivery.executor == nullptr) {
      // Items come one at a time already, so no item ever waits: every overflow policy hands each one on.
      detail::SerialSink<T>::validate(delivery);
      subscribeSink(terminal);
      return;
    }
    subscribeSink(std::make_shared<detail::SerialSink<T>>(terminal, delivery));
  }
  // Runs the source into `sink`; a source that throws fails the sink. For stages and hand-made sinks.
  void subscribeSink(const SinkPtr<T>& sink) const {
    try {
      (*source_)(sink);
    } catch (...) {
      sink->error(std::current_exception());
    }
  }

  // Each item turned into f(item); an exception of f fails the stream.
  template <typename F>
  auto map(F f) const -> Stream<std::decay_t<std::invoke_result_t<F&, const T&>>>;
  // Only the items for which keep(item) holds.
  Stream filter(std::function<bool(const T&)> keep) const;
  // The same items, handed to each subscriber by `delivery` (its overflow policy and executor).
  Stream deliver(Delivery delivery) const;
  // Fails with TimeoutError when no item arrives within `limit` of the subscription or of the previous item.
  Stream timeout(ScheduledExecutor& timer, std::chrono::nanoseconds limit) const;
  // Runs `action` once per subscription when it ends: completion, failure or cancellation.
  Stream doFinally(std::function<void()> action) const;
  // One subscription to this stream shared by all subscribers of the result: made by the first subscriber,
  // cancelled `grace` after the last one left unless another arrives first, reset when this stream ends.
  // Items are delivered to the present subscribers one after another; at most `prefetch` items wait for
  // delivery, one more fails every subscriber with "Queue is full".
  Stream share(ScheduledExecutor& timer, std::chrono::nanoseconds grace, std::size_t prefetch = 128) const;
  // The first item for which matches(item) holds (any item without `matches`), or none when the stream
  // completes first; the subscription ends with it. Cancelling the future cancels the subscription.
  Future<std::optional<T>> first(std::function<bool(const T&)> matches = nullptr) const;

  // The items of all `streams` as they come, one at a time; completes when all have, fails with the first
  // failure.
  static Stream merge(std::vector<Stream> streams);

 private:
  std::shared_ptr<const Source> source_;
  bool serial_ = false;
};

// Ticks 0, 1, 2, ... at a fixed rate on `timer`, the first after `initialDelay`.
Stream<std::int64_t> interval(ScheduledExecutor& timer, std::chrono::nanoseconds period,
                              std::chrono::nanoseconds initialDelay);
inline Stream<std::int64_t> interval(ScheduledExecutor& timer, std::chrono::nanoseconds period) {
  return interval(timer, period, period);
}

}  // namespace tavo::runtime

#include "runtime/stream_operators.h"
#include "runtime/stream_share.h"
