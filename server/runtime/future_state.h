#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/interruption.h"
#include "runtime/errors.h"

namespace tavo::runtime::detail {

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The shared state behind a Future and its Promise: one result, set once; the callbacks that wait for it,
// run outside the lock; and the hook through which a consumer's cancel() reaches the producer.
template <typename T>
class FutureState {
 public:
  bool setValue(Stored<T> value) {
    return complete([&] { value_.emplace(std::move(value)); });
  }
  bool setError(std::exception_ptr error, bool cancelled = false) {
    return complete([&] {
      error_ = std::move(error);
      cancelled_ = cancelled;
    });
  }

  bool cancel() { return setError(std::make_exception_ptr(CancelledError()), true); }

  // Runs `callback` once the result is there; at once, on this thread, when it already is.
  void addCallback(std::function<void()> callback) {
    {
      std::lock_guard lock(mutex_);
      if (!done_.load(std::memory_order_relaxed)) {
        callbacks_.push_back(std::move(callback));
        return;
      }
    }
    callback();
  }

  // Replaces the hook that cancel() runs; runs it at once when the state was cancelled already.
  void setCancelHook(std::function<void()> hook) {
    {
      std::lock_guard lock(mutex_);
      if (!done_.load(std::memory_order_relaxed)) {
        cancelHook_ = std::move(hook);
        return;
      }
      if (!cancelled_) return;
    }
    hook();
  }

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  bool isCancelled() const { return isDone() && cancelled_; }
  // Only after isDone().
  const std::exception_ptr& error() const { return error_; }
  const Stored<T>& value() const { return *value_; }

  void wait() const {
    if (isDone()) return;
    std::unique_lock lock(mutex_);
    core::waitInterruptible(changed_, lock, [this] { return done_.load(std::memory_order_relaxed); });
  }
  bool waitUntil(std::chrono::steady_clock::time_point deadline) const {
    if (isDone()) return true;
    std::unique_lock lock(mutex_);
    return core::waitUntilInterruptible(changed_, lock, deadline,
                                        [this] { return done_.load(std::memory_order_relaxed); });
  }

 private:
  template <typename Setter>
  bool complete(Setter set) {
    std::vector<std::function<void()>> callbacks;
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (done_.load(std::memory_order_relaxed)) return false;
      set();
      done_.store(true, std::memory_order_release);
      callbacks.swap(callbacks_);
      hook.swap(cancelHook_);
      changed_.notify_all();
    }
    if (cancelled_ && hook) hook();
    hook = nullptr;  // what it captured may hold this state's producer; let go before the callbacks
    for (auto& callback : callbacks) callback();
    return true;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::atomic<bool> done_{false};
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  bool cancelled_ = false;
  std::vector<std::function<void()>> callbacks_;
  std::function<void()> cancelHook_;
};

// Held by every copy of a Promise; when the last one goes without a result, the future fails instead of
// waiting forever.
template <typename T>
struct PromiseCore {
  std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();
  PromiseCore() = default;
  PromiseCore(const PromiseCore&) = delete;
  PromiseCore& operator=(const PromiseCore&) = delete;
  // No other copy is left to set a result, so a state already done stays as it is; the error (an allocation and
  // a throw's worth of work) is made only for a promise really dropped.
  ~PromiseCore() {
    if (!state->isDone()) state->setError(std::make_exception_ptr(BrokenPromiseError()));
  }
};

}  // namespace tavo::runtime::detail
