#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavo::runtime {

// A re-entrant lock granted strictly first come, first served: on unlock the longest waiting thread owns it
// at once, so nobody can barge ahead of a waiter. Camera clients guard their command traffic with one.
// Waits honour the calling thread's stop token (InterruptedError). Meets the standard TimedLockable
// requirements, so std::unique_lock and std::scoped_lock work with it.
class FairLock {
 public:
  FairLock() = default;
  FairLock(const FairLock&) = delete;
  FairLock& operator=(const FairLock&) = delete;

  void lock();
  // Waits without honouring the stop token, for steps that must not be abandoned (closing a session); a stop
  // requested meanwhile stays requested.
  void lockUninterruptibly();
  // Succeeds only when the lock is free or already held by this thread.
  bool try_lock();
  bool try_lock_for(std::chrono::nanoseconds timeout);
  template <typename Clock, typename Duration>
  bool try_lock_until(std::chrono::time_point<Clock, Duration> deadline) {
    return try_lock_for(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()));
  }
  // Throws std::invalid_argument when the calling thread does not hold the lock.
  void unlock();

  bool isHeldByCurrentThread() const;
  int holdCount() const;  // of the calling thread
  int queueLength() const;

 private:
  struct Waiter {
    std::thread::id thread;
    bool granted = false;
    std::condition_variable_any cv;
  };

  // Waits until granted or `deadline`; false on time-out.
  bool acquire(std::chrono::steady_clock::time_point deadline, bool interruptible = true);
  void handOver();  // caller holds mutex_ and the lock is no longer held

  mutable std::mutex mutex_;
  std::thread::id owner_;
  int holds_ = 0;
  std::deque<Waiter*> waiters_;
};

}  // namespace tavo::runtime
