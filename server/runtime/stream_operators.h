/*
 * Implements the operators as sinks chained in front of the subscriber's sink. Calling an operator
 * such as map() only captures a copy of the upstream stream; when the result is subscribed, the
 * captured lambda wraps the downstream sink in a stage and subscribes that upstream. Items then
 * flow down through next(), while the whole chain shares one SubscriptionState for cancellation.
 * timeout() and merge() put a SerialSink below their stage because calls may reach it from several
 * threads. first() differs: it subscribes at once and turns the outcome into a future.
 */
#pragma once

// The stages behind Stream's operators; included by stream.h.

#include <string>

#include "runtime/stream.h"

namespace tavo::runtime {
namespace detail {

// A stage that passes completion and failure on unchanged.
template <typename In, typename Out>
class ForwardingSink : public Sink<In> {
 public:
  // The base is initialised before downstream_, so the subscription is read before the pointer is
  // moved from.
  explicit ForwardingSink(SinkPtr<Out> downstream)
      : Sink<In>(downstream->subscription()), downstream_(std::move(downstream)) {}
  void error(std::exception_ptr error) override { downstream_->error(std::move(error)); }
  void complete() override { downstream_->complete(); }

 protected:
  SinkPtr<Out> downstream_;
};

// The function object is shared by the subscriptions of one mapped stream, so a function that
// keeps state sees the items of all of them.
template <typename T, typename R, typename F>
class MapSink : public ForwardingSink<T, R> {
 public:
  MapSink(SinkPtr<R> downstream, std::shared_ptr<F> f) : ForwardingSink<T, R>(std::move(downstream)), f_(f) {}
  void next(const T& item) override {
    // The optional spares R a default constructor and lets the downstream call stay outside the
    // try, so only exceptions of f itself become a stream failure here.
    std::optional<R> mapped;
    try {
      mapped.emplace((*f_)(item));
    } catch (...) {
      this->downstream_->error(std::current_exception());
      return;
    }
    this->downstream_->next(*mapped);
  }

 private:
  std::shared_ptr<F> f_;
};

template <typename T>
class FilterSink : public ForwardingSink<T, T> {
 public:
  FilterSink(SinkPtr<T> downstream, std::shared_ptr<const std::function<bool(const T&)>> keep)
      : ForwardingSink<T, T>(std::move(downstream)), keep_(std::move(keep)) {}
  void next(const T& item) override {
    bool pass = false;
    try {
      // An empty keep function throws std::bad_function_call here, so it fails the stream at the
      // first item, not when filter() is called.
      pass = (*keep_)(item);
    } catch (...) {
      this->downstream_->error(std::current_exception());
      return;
    }
    if (pass) this->downstream_->next(item);
  }

 private:
  std::shared_ptr<const std::function<bool(const T&)>> keep_;
};

// Each item starts a new generation and re-arms the timer; a timer fires only for the generation it was
// armed for, so an item racing the timer either wins or arrives after the failure and is dropped.
template <typename T>
class TimeoutSink : public ForwardingSink<T, T>, public std::enable_shared_from_this<TimeoutSink<T>> {
 public:
  TimeoutSink(SinkPtr<T> downstream, ScheduledExecutor& timer, std::chrono::nanoseconds limit)
      : ForwardingSink<T, T>(std::move(downstream)), timer_(timer), limit_(limit) {}

  // Separate from the constructor because shared_from_this() needs an owning shared_ptr. The
  // teardown holds the stage weakly, since the stage itself holds the subscription state.
  void start() {
    std::weak_ptr<TimeoutSink> weak = this->shared_from_this();
    this->subscription()->addTeardown([weak] {
      if (auto self = weak.lock()) self->disarm();
    });
    arm(0);
  }
  void next(const T& item) override {
    auto generation = generation_.load();
    while (generation != kFired) {
      // A failed exchange reloads generation, so the loop retries with the current value and gives
      // up once that is kFired. Moving from 4 to 5 disables the timer armed for 4.
      if (generation_.compare_exchange_weak(generation, generation + 1)) {
        // Armed before the item is passed on, so the time spent downstream counts towards the next
        // limit.
        arm(generation + 1);
        this->downstream_->next(item);
        return;
      }
    }
  }
  void error(std::exception_ptr error) override {
    // Whoever swaps in kFired first, among error(), complete() and fire(), delivers the one
    // terminal event; the others find it set and return.
    if (generation_.exchange(kFired) == kFired) return;
    disarm();
    this->downstream_->error(std::move(error));
  }
  void complete() override {
    if (generation_.exchange(kFired) == kFired) return;
    disarm();
    this->downstream_->complete();
  }

 private:
  static constexpr std::uint64_t kFired = ~std::uint64_t{0};

  void arm(std::uint64_t generation) {
    std::weak_ptr<TimeoutSink> weak = this->shared_from_this();
    std::shared_ptr<TaskHandle> task;
    try {
      task = timer_.schedule(
          [weak, generation] {
            if (auto self = weak.lock()) self->fire(generation);
          },
          limit_);
    } catch (...) {
      error(std::current_exception());
      return;
    }
    // The handles are swapped under the lock, but the old task is cancelled after releasing it, so
    // no timer code runs while mutex_ is held.
    std::shared_ptr<TaskHandle> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(task_, task);
    }
    if (previous) previous->cancel(false);
    // A terminal event may have run disarm() before the new task was stored; this second look
    // cancels the task it missed.
    if (generation_.load() == kFired) disarm();
  }
  void disarm() {
    std::shared_ptr<TaskHandle> task;
    {
      std::lock_guard lock(mutex_);
      task = std::exchange(task_, nullptr);
    }
    if (task) task->cancel(false);
  }
  void fire(std::uint64_t generation) {
    // If an item has moved generation_ from 0 to 1, a late timer armed for 0 fails this exchange
    // and does nothing.
    if (!generation_.compare_exchange_strong(generation, kFired)) return;
    // Rounds down to whole milliseconds: 5 s reads as 5000 ms, a limit below 1 ms as 0 ms.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count();
    this->downstream_->error(std::make_exception_ptr(TimeoutError("No item within " + std::to_string(millis) + " ms")));
  }

  ScheduledExecutor& timer_;
  const std::chrono::nanoseconds limit_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex mutex_;
  std::shared_ptr<TaskHandle> task_;
};

template <typename T>
class MergeSink : public ForwardingSink<T, T> {
 public:
  MergeSink(SinkPtr<T> downstream, std::size_t sources)
      : ForwardingSink<T, T>(std::move(downstream)), remaining_(sources) {}
  void next(const T& item) override { this->downstream_->next(item); }
  void complete() override {
    // fetch_sub returns the value before the decrement. With two sources the first completion sees
    // 2 and is swallowed, the second sees 1 and is passed on.
    if (remaining_.fetch_sub(1) == 1) this->downstream_->complete();
  }

 private:
  std::atomic<std::size_t> remaining_;
};

}  // namespace detail

template <typename T>
template <typename F>
auto Stream<T>::map(F f) const -> Stream<std::decay_t<std::invoke_result_t<F&, const T&>>> {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  // The copy shares the source, so the result stays usable after this Stream object is gone.
  auto upstream = *this;
  auto shared = std::make_shared<F>(std::move(f));
  return Stream<R>([upstream, shared](const SinkPtr<R>& down) {
    upstream.subscribeSink(std::make_shared<detail::MapSink<T, R, F>>(down, shared));
  });
}

template <typename T>
Stream<T> Stream<T>::filter(std::function<bool(const T&)> keep) const {
  auto upstream = *this;
  auto shared = std::make_shared<const std::function<bool(const T&)>>(std::move(keep));
  return Stream([upstream, shared](const SinkPtr<T>& down) {
    upstream.subscribeSink(std::make_shared<detail::FilterSink<T>>(down, shared));
  });
}

template <typename T>
Stream<T> Stream<T>::deliver(Delivery delivery) const {
  auto upstream = *this;
  return Stream([upstream, delivery](const SinkPtr<T>& down) {
    // SerialSink checks the delivery here, on subscribing, so dropOldest(0) reaches the subscriber
    // as a failure instead of throwing from deliver().
    upstream.subscribeSink(std::make_shared<detail::SerialSink<T>>(down, delivery));
  });
}

template <typename T>
Stream<T> Stream<T>::timeout(ScheduledExecutor& timer, std::chrono::nanoseconds limit) const {
  auto upstream = *this;
  // The timer is captured by reference and must outlive the stream and its subscriptions.
  return Stream([upstream, &timer, limit](const SinkPtr<T>& down) {
    // Serial first: the timer's failure and the source's items come from different threads.
    auto serial = std::make_shared<detail::SerialSink<T>>(down, Delivery{});
    auto stage = std::make_shared<detail::TimeoutSink<T>>(serial, timer, limit);
    // Must precede subscribing: a source may emit at once, and arming generation 0 after that
    // would replace the newer timer with one that can no longer fire.
    stage->start();
    upstream.subscribeSink(stage);
  });
}

template <typename T>
Stream<T> Stream<T>::doFinally(std::function<void()> action) const {
  auto upstream = *this;
  auto shared = std::make_shared<const std::function<void()>>(std::move(action));
  return Stream([upstream, shared](const SinkPtr<T>& down) {
    // Registered before the source runs, so the action is in place even when the source ends
    // during subscribing.
    down->subscription()->addTeardown([shared] { (*shared)(); });
    upstream.subscribeSink(down);
  });
}

template <typename T>
Future<std::optional<T>> Stream<T>::first(std::function<bool(const T&)> matches) const {
  Promise<std::optional<T>> promise;
  auto state = std::make_shared<SubscriptionState>();
  std::weak_ptr<SubscriptionState> weak = state;
  promise.onCancel([weak] {
    if (auto state = weak.lock()) state->cancel();
  });
  Observer<T> observer;
  observer.onNext = [promise, weak, matches = std::move(matches)](const T& item) {
    bool found = false;
    try {
      found = !matches || matches(item);
    } catch (...) {
      promise.setError(std::current_exception());
      found = true;
    }
    if (!found) return;
    promise.setValue(item);
    if (auto state = weak.lock()) state->cancel();
  };
  observer.onError = [promise](std::exception_ptr error) { promise.setError(std::move(error)); };
  observer.onComplete = [promise] { promise.setValue(std::nullopt); };
  // Comes last because a source may emit during this call; by then the cancel hook and all
  // callbacks must be set.
  subscribeWith(state, std::move(observer));
  return promise.future();
}

template <typename T>
Stream<T> Stream<T>::merge(std::vector<Stream> streams) {
  return Stream([streams = std::move(streams)](const SinkPtr<T>& down) {
    // Without sources nothing would ever call complete() on the stage, so an empty merge has to
    // complete here.
    if (streams.empty()) {
      down->complete();
      return;
    }
    auto serial = std::make_shared<detail::SerialSink<T>>(down, Delivery{});
    // The full count is set before the first subscription, so a stream that completes during the
    // loop cannot end the merge early.
    auto stage = std::make_shared<detail::MergeSink<T>>(serial, streams.size());
    for (const auto& stream : streams) {
      if (!down->isActive()) break;
      stream.subscribeSink(stage);
    }
  });
}

}  // namespace tavo::runtime
