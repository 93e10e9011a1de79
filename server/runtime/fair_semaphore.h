#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tavo::runtime {

// A counting semaphore granted first come, first served: a released permit goes to the longest waiting
// caller, and a new waiter queues behind those already waiting. Unlike FairLock it belongs to no thread, so a
// permit taken on one thread may be released on another (a camera's request permit, given back on the HTTP
// client's thread). tryAcquire() takes a free permit even while others wait. Waits honour the calling thread's
// stop token (core::InterruptedError).
class FairSemaphore {
 public:
  explicit FairSemaphore(int permits) : permits_(permits) {}
  FairSemaphore(const FairSemaphore&) = delete;
  FairSemaphore& operator=(const FairSemaphore&) = delete;

  void acquire();
  // False, nothing taken, when no permit came within `timeout`.
  bool tryAcquire(std::chrono::nanoseconds timeout);
  // Takes a free permit at once, or answers false.
  bool tryAcquire();
  void release();

  int availablePermits() const;
  int queueLength() const;

 private:
  // Without a deadline, waits as long as it takes.
  bool acquireUntil(std::optional<std::chrono::steady_clock::time_point> deadline);
  void skipAbandoned();  // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  int permits_;
  std::uint64_t nextTicket_ = 0;  // handed to each waiter in arrival order
  std::uint64_t serving_ = 0;     // the ticket whose holder may take the next permit
  int waiting_ = 0;
  std::vector<std::uint64_t> abandoned_;  // tickets of waiters that left before their turn
};

}  // namespace tavo::runtime
