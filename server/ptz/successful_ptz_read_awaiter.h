#pragma once

#include <chrono>
#include <functional>

#include "ptz/single_streams.h"
#include "runtime/executor.h"
#include "runtime/stream.h"

namespace tavo::ptz {

// Waits for the first successful read of a camera, from its pushed updates or from polling its current
// value, whichever shows it first. The VISCA and Canon states wait for fresh reads with it.
struct SuccessfulPtzReadAwaiter {
  // The first item of `updates` (a busy subscriber keeps only the newest) or of `current()` polled every
  // `pollInterval` on `timer` that passes `isSuccess`; fails with runtime::TimeoutError when none comes
  // within `limit`. Failures of the updates, of `current` or of `isSuccess` end it with that failure.
  template <typename T>
  static runtime::Stream<T> await(runtime::ScheduledExecutor& timer, runtime::Stream<T> updates,
                                  std::chrono::nanoseconds pollInterval, std::chrono::nanoseconds limit,
                                  std::function<bool(const T&)> isSuccess, std::function<T()> current) {
    auto latest = updates.deliver(runtime::Delivery::keepLatest());
    auto polled = runtime::interval(timer, pollInterval).map([current](const std::int64_t&) { return current(); });
    auto successes = runtime::Stream<T>::merge({latest, polled}).filter(std::move(isSuccess));
    return firstOf(successes).timeout(timer, limit);
  }
};

}  // namespace tavo::ptz
