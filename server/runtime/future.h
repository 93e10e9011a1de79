#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "core/interruption.h"
#include "runtime/errors.h"
#include "runtime/executor.h"
#include "runtime/future_state.h"

namespace tavo::runtime {

template <typename T>
class Future;
template <typename T>
class Promise;

namespace detail {

template <typename T>
struct IsFuture : std::false_type {};
template <typename T>
struct IsFuture<Future<T>> : std::true_type {};

template <typename T, typename F>
decltype(auto) invokeWithValue(F& f, const Future<T>& done) {
  if constexpr (std::is_void_v<T>) {
    return f();
  } else {
    return f(done.get());
  }
}

template <typename T, typename F>
using ThenResult = decltype(invokeWithValue<T>(std::declval<F&>(), std::declval<const Future<T>&>()));

template <typename T>
void forward(const Future<T>& from, const Promise<T>& to);

// Completes `promise` with what `produce` returns, or with the error it throws.
template <typename R, typename Producer>
void fulfil(const Promise<R>& promise, Producer&& produce) {
  try {
    if constexpr (std::is_void_v<R>) {
      produce();
      promise.setValue();
    } else {
      promise.setValue(produce());
    }
  } catch (...) {
    promise.setError(std::current_exception());
  }
}

}  // namespace detail

// A single result that arrives later: a value, an error or a cancellation. Camera operations, prediction
// responses and jobs return one. Copies share the result. Callbacks run on the completing thread, or at once
// when the result is already there; via() moves them to an executor. Blocking waits honour interruption.
template <typename T>
class Future {
 public:
  using value_type = T;

  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  bool isDone() const { return state().isDone(); }
  bool isCancelled() const { return state().isCancelled(); }
  bool hasError() const { return isDone() && state().error() != nullptr; }
  // The failure (CancelledError after a cancel); null while pending or after success.
  std::exception_ptr error() const { return isDone() ? state().error() : nullptr; }

  // Waits for the result and answers it, or throws its failure.
  T get() const {
    state().wait();
    return result();
  }
  // As get(), but fails with TimeoutError after `timeout` (the future itself stays pending).
  T get(std::chrono::nanoseconds timeout) const {
    if (!waitFor(timeout)) throw TimeoutError("Timed out waiting for a result");
    return result();
  }
  bool waitFor(std::chrono::nanoseconds timeout) const { return state().waitUntil(core::deadlineAfter(timeout)); }

  // Completes the future with CancelledError and tells the producer (see Promise::onCancel). False when
  // it was complete already.
  bool cancel() const { return state().cancel(); }

  const Future& onComplete(std::function<void(const Future<T>&)> callback) const {
    auto self = *this;
    state().addCallback([self, callback = std::move(callback)] { callback(self); });
    return *this;
  }

  // A future of f(value) (or f() for a void future); a future returned by f is flattened. Failures pass on
  // without calling f; an exception of f fails the result. Cancelling the result cancels this future.
  template <typename F>
  auto then(F f) const;

  // A future that turns a failure (cancellation included) into f(error)'s value; success passes on.
  template <typename F>
  Future<T> recover(F f) const;

  // The same result, completed on `executor`, so that what follows never runs on the completing thread.
  Future<T> via(Executor& executor) const;

  // The same result, or TimeoutError when it takes longer than `timeout`; this future is then cancelled.
  Future<T> withTimeout(ScheduledExecutor& timer, std::chrono::nanoseconds timeout) const;

 private:
  detail::FutureState<T>& state() const {
    if (!state_) throw std::invalid_argument("Future has no state");
    return *state_;
  }
  T result() const {
    if (state().error()) std::rethrow_exception(state().error());
    if constexpr (!std::is_void_v<T>) return state().value();
  }

  std::shared_ptr<detail::FutureState<T>> state_;
};

// The producer side of a Future. Copies share one result; the first result set wins. When every copy is gone
// without a result, the future fails with BrokenPromiseError.
template <typename T>
class Promise {
 public:
  Promise() : core_(std::make_shared<detail::PromiseCore<T>>()) {}

  Future<T> future() const { return Future<T>(core_->state); }

  bool setValue() const requires std::is_void_v<T> { return core_->state->setValue(std::monostate{}); }
  bool setValue(detail::Stored<T> value) const requires(!std::is_void_v<T>) {
    return core_->state->setValue(std::move(value));
  }
  bool setError(std::exception_ptr error) const { return core_->state->setError(std::move(error)); }
  template <typename E>
  bool setException(E error) const {
    return setError(std::make_exception_ptr(std::move(error)));
  }

  bool isDone() const { return core_->state->isDone(); }
  bool isCancelled() const { return core_->state->isCancelled(); }
  // `hook` runs when a consumer cancels the future (at once if it already has): stop the work behind it.
  void onCancel(std::function<void()> hook) const { core_->state->setCancelHook(std::move(hook)); }

 private:
  std::shared_ptr<detail::PromiseCore<T>> core_;
};

namespace detail {

template <typename T>
void forward(const Future<T>& from, const Promise<T>& to) {
  if (from.hasError()) {
    to.setError(from.error());
  } else if constexpr (std::is_void_v<T>) {
    to.setValue();
  } else {
    to.setValue(from.get());
  }
}

}  // namespace detail

template <typename T>
template <typename F>
auto Future<T>::then(F f) const {
  using R = detail::ThenResult<T, F>;
  auto source = *this;
  if constexpr (detail::IsFuture<std::decay_t<R>>::value) {
    using U = typename std::decay_t<R>::value_type;
    Promise<U> next;
    next.onCancel([source] { source.cancel(); });
    onComplete([next, f = std::move(f)](const Future<T>& done) mutable {
      if (done.hasError()) {
        next.setError(done.error());
        return;
      }
      try {
        Future<U> inner = detail::invokeWithValue<T>(f, done);
        next.onCancel([inner] { inner.cancel(); });
        inner.onComplete([next](const Future<U>& result) { detail::forward(result, next); });
      } catch (...) {
        next.setError(std::current_exception());
      }
    });
    return next.future();
  } else {
    Promise<R> next;
    next.onCancel([source] { source.cancel(); });
    onComplete([next, f = std::move(f)](const Future<T>& done) mutable {
      if (done.hasError()) {
        next.setError(done.error());
        return;
      }
      detail::fulfil(next, [&]() -> R { return detail::invokeWithValue<T>(f, done); });
    });
    return next.future();
  }
}

template <typename T>
template <typename F>
Future<T> Future<T>::recover(F f) const {
  Promise<T> next;
  auto source = *this;
  next.onCancel([source] { source.cancel(); });
  onComplete([next, f = std::move(f)](const Future<T>& done) mutable {
    if (!done.hasError()) {
      detail::forward(done, next);
      return;
    }
    detail::fulfil(next, [&]() -> T { return f(done.error()); });
  });
  return next.future();
}

template <typename T>
Future<T> Future<T>::via(Executor& executor) const {
  Promise<T> next;
  auto source = *this;
  next.onCancel([source] { source.cancel(); });
  onComplete([next, &executor](const Future<T>& done) {
    try {
      executor.execute([next, done] { detail::forward(done, next); });
    } catch (...) {
      next.setError(std::current_exception());
    }
  });
  return next.future();
}

template <typename T>
Future<T> Future<T>::withTimeout(ScheduledExecutor& timer, std::chrono::nanoseconds timeout) const {
  Promise<T> next;
  auto source = *this;
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  auto timerTask = timer.schedule(
      [next, source, millis] {
        if (next.setException(TimeoutError("Did not complete within " + std::to_string(millis) + " ms"))) {
          source.cancel();
        }
      },
      timeout);
  next.onCancel([source, timerTask] {
    timerTask->cancel(false);
    source.cancel();
  });
  onComplete([next, timerTask](const Future<T>& done) {
    timerTask->cancel(false);
    detail::forward(done, next);
  });
  return next.future();
}

template <typename T>
Future<std::decay_t<T>> makeReadyFuture(T&& value) {
  Promise<std::decay_t<T>> promise;
  promise.setValue(std::forward<T>(value));
  return promise.future();
}

inline Future<void> makeReadyFuture() {
  Promise<void> promise;
  promise.setValue();
  return promise.future();
}

template <typename T>
Future<T> makeFailedFuture(std::exception_ptr error) {
  Promise<T> promise;
  promise.setError(std::move(error));
  return promise.future();
}

// Runs f on `executor` and answers its result. Cancelling the future before the run skips it; during the run
// it requests a stop of the run's stop token, so f's blocking waits end with InterruptedError.
template <typename F>
auto runAsync(Executor& executor, F f) -> Future<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  Promise<R> promise;
  auto stop = std::make_shared<std::stop_source>();
  promise.onCancel([stop] { stop->request_stop(); });
  executor.execute([promise, stop, f = std::move(f)]() mutable {
    if (promise.isDone()) return;
    core::ScopedStopToken scope(stop->get_token());
    detail::fulfil(promise, [&]() -> R { return f(); });
  });
  return promise.future();
}

// Completes `duration` from now on `timer`'s clock; cancelling it cancels the timer.
inline Future<void> delay(ScheduledExecutor& timer, std::chrono::nanoseconds duration) {
  Promise<void> promise;
  auto task = timer.schedule([promise] { promise.setValue(); }, duration);
  promise.onCancel([task] { task->cancel(false); });
  return promise.future();
}

}  // namespace tavo::runtime
