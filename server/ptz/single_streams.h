#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "runtime/executor.h"
#include "runtime/future.h"
#include "runtime/stream.h"

namespace tavo::ptz {

// Camera operations answer single-value streams: a Stream of at most one item whose work runs at
// subscription. One that carries no value only completes.
using Completion = runtime::Stream<std::monostate>;

// The first item of `upstream`, then completion; the subscription to `upstream` ends with that item.
template <typename T>
runtime::Stream<T> firstOf(runtime::Stream<T> upstream) {
  return runtime::Stream<T>([upstream](const runtime::SinkPtr<T>& sink) {
    auto inner = std::make_shared<runtime::SubscriptionState>();
    sink->subscription()->addTeardown([inner] { inner->cancel(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    runtime::Observer<T> observer;
    observer.onNext = [sink, inner, ended](const T& item) {
      if (ended->exchange(true)) return;
      sink->next(item);
      sink->complete();
      inner->cancel();
    };
    observer.onError = [sink, ended](std::exception_ptr error) {
      if (!ended->exchange(true)) sink->error(std::move(error));
    };
    observer.onComplete = [sink, ended] {
      if (!ended->exchange(true)) sink->complete();
    };
    upstream.subscribeWith(inner, std::move(observer));
  });
}

// Completes (without value) when `stream` does, or fails with it; its items are dropped. A camera
// command's reply turned into the completion the camera-control interface answers.
template <typename T>
Completion ignoringItems(const runtime::Stream<T>& stream) {
  return stream.map([](const T&) { return std::monostate{}; }).filter([](const std::monostate&) { return false; });
}

// Subscribes now and completes when `completion` does (or fails with it); cancelling the future cancels the
// subscription. Absolute moves hand their callers this already running stage.
inline runtime::Future<void> toFuture(const Completion& completion) {
  return completion.first().then([](const std::optional<std::monostate>&) {});
}

// The result of a future already running as a single-value stream: each subscriber completes (or fails) when
// the future does; cancelling a subscription leaves the future running.
inline Completion fromFuture(runtime::Future<void> future) {
  return Completion([future](const runtime::SinkPtr<std::monostate>& sink) {
    future.onComplete([sink](const runtime::Future<void>& done) {
      if (auto error = done.error()) {
        sink->error(error);
      } else {
        sink->complete();
      }
    });
  });
}

// Completes `delay` after each subscription, on `timer`; cancelling the subscription drops the timer task.
inline Completion completeAfter(runtime::ScheduledExecutor& timer, std::chrono::nanoseconds delay) {
  return Completion([&timer, delay](const runtime::SinkPtr<std::monostate>& sink) {
    auto task = timer.schedule([sink] { sink->complete(); }, delay);
    sink->subscription()->addTeardown([task] { task->cancel(false); });
  });
}

// Ends as `future` does (completion or failure), or completes `limit` after subscription if it has not by then:
// a bounded wait on a camera move.
inline Completion completedWithin(runtime::Future<void> future, runtime::ScheduledExecutor& timer,
                                  std::chrono::nanoseconds limit) {
  return Completion([future, &timer, limit](const runtime::SinkPtr<std::monostate>& sink) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto task = timer.schedule(
        [sink, ended] {
          if (!ended->exchange(true)) sink->complete();
        },
        limit);
    sink->subscription()->addTeardown([task] { task->cancel(false); });
    future.onComplete([sink, ended, task](const runtime::Future<void>& done) {
      if (ended->exchange(true)) return;
      task->cancel(false);
      if (auto error = done.error()) {
        sink->error(error);
      } else {
        sink->complete();
      }
    });
  });
}

}  // namespace tavo::ptz
