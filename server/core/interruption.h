#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace tavo::core {

// Raised by a blocking wait (sleep, queue take, future wait, lock wait) that the calling thread's stop token
// ended. The stop stays requested, so every later wait of that thread fails at once as well.
class InterruptedError : public std::runtime_error {
 public:
  explicit InterruptedError(const std::string& what = "interrupted") : std::runtime_error(what) {}
};

// The stop token of the calling thread: the one that a worker installed for the task it runs, or a token that
// can never stop. Every blocking wait of the server honours it, so cancelling a task ends its waits.
std::stop_token currentStopToken() noexcept;

inline bool isInterrupted() noexcept {
  return currentStopToken().stop_requested();
}

inline void throwIfInterrupted(const char* what = "interrupted") {
  if (isInterrupted()) throw InterruptedError(what);
}

// Makes `token` the calling thread's stop token until the scope ends. A token already installed keeps working:
// inside the scope the thread counts as interrupted when either of the two is stopped.
class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token);
  ~ScopedStopToken();
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  struct RequestStop {
    std::stop_source* source;
    void operator()() const noexcept { source->request_stop(); }
  };

  std::stop_token previous_;
  std::stop_source combined_{std::nostopstate};
  std::optional<std::stop_callback<RequestStop>> fromPrevious_;
  std::optional<std::stop_callback<RequestStop>> fromGiven_;
};

// Waits on `cv` until `ready()` holds or `deadline` passes; answers ready(). A stop of the calling thread's
// token ends the wait with InterruptedError. `lock` must hold the mutex that guards what ready() reads.
template <typename Lock, typename Predicate>
bool waitUntilInterruptible(std::condition_variable_any& cv, Lock& lock, std::chrono::steady_clock::time_point deadline,
                            Predicate ready) {
  auto token = currentStopToken();
  if (cv.wait_until(lock, token, deadline, ready)) return true;
  if (token.stop_requested()) throw InterruptedError();
  return false;
}

template <typename Lock, typename Predicate>
void waitInterruptible(std::condition_variable_any& cv, Lock& lock, Predicate ready) {
  auto token = currentStopToken();
  if (!cv.wait(lock, token, ready)) throw InterruptedError();
}

// Deadline `timeout` from now, saturating instead of overflowing for very long time-outs.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) noexcept;

}  // namespace tavo::core
