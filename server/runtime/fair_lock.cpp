/*
 * Implements a reentrant lock that passes from thread to thread in order of arrival. A short-held
 * mutex guards owner, hold count and waiter queue; unlock() makes the first waiter the owner
 * before waking it, so no newcomer can slip in between. Timed and interruptible waits share
 * acquire().
 */
#include "runtime/fair_lock.h"

#include <algorithm>
#include <stdexcept>

#include "core/interruption.h"

namespace tavo::runtime {

void FairLock::lock() {
  // The largest time point stands for no deadline; acquire() tests for it.
  acquire(std::chrono::steady_clock::time_point::max());
}

void FairLock::lockUninterruptibly() {
  acquire(std::chrono::steady_clock::time_point::max(), false);
}

bool FairLock::try_lock() {
  std::lock_guard lock(mutex_);
  auto self = std::this_thread::get_id();
  if (owner_ == self) {
    ++holds_;
    return true;
  }
  if (holds_ > 0) return false;
  owner_ = self;
  holds_ = 1;
  return true;
}

bool FairLock::try_lock_for(std::chrono::nanoseconds timeout) {
  return acquire(core::deadlineAfter(timeout));
}

bool FairLock::acquire(std::chrono::steady_clock::time_point deadline, bool interruptible) {
  std::unique_lock lock(mutex_);
  auto self = std::this_thread::get_id();
  // A thread that already owns the lock just counts one more hold; waiting for itself would never
  // end.
  if (owner_ == self) {
    ++holds_;
    return true;
  }
  // Nobody is overtaken here: handOver() gives a released lock to a waiter at once, so a count of
  // 0 implies an empty queue.
  if (holds_ == 0) {
    owner_ = self;
    holds_ = 1;
    return true;
  }
  // Lives on this thread's stack while the queue holds its address, so it must be out of the queue
  // before this method returns or throws.
  Waiter waiter;
  waiter.thread = self;
  waiters_.push_back(&waiter);
  auto granted = [&] { return waiter.granted; };
  if (!interruptible) {
    waiter.cv.wait(lock, granted);
    return true;
  }
  bool interrupted = false;
  bool got = false;
  try {
    // The wait without a deadline ends only with the grant or an exception, so the comma
    // expression yields true.
    got = deadline == std::chrono::steady_clock::time_point::max()
              ? (core::waitInterruptible(waiter.cv, lock, granted), true)
              : core::waitUntilInterruptible(waiter.cv, lock, deadline, granted);
  } catch (const core::InterruptedError&) {
    interrupted = true;
  }
  if (waiter.granted) {
    if (!interrupted) return true;
    // Granted while the stop came in: pass it on instead of keeping it.
    holds_ = 0;
    owner_ = std::thread::id();
    handOver();
  } else {
    // Timed out or interrupted without a grant, so the waiter is still queued and has to be taken
    // out.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  }
  if (interrupted) throw core::InterruptedError("interrupted while waiting for a lock");
  return got;
}

void FairLock::unlock() {
  std::lock_guard lock(mutex_);
  if (owner_ != std::this_thread::get_id() || holds_ == 0) {
    throw std::invalid_argument("The lock is not held by this thread");
  }
  // Only the outermost unlock releases: after two lock() calls, the first unlock() leaves one
  // hold.
  if (--holds_ > 0) return;
  owner_ = std::thread::id();
  handOver();
}

// Needs mutex_ held and the lock already released. With no waiter it stays free.
void FairLock::handOver() {
  if (waiters_.empty()) return;
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  owner_ = next->thread;
  holds_ = 1;
  next->granted = true;
  // Notified under mutex_, so the waiter cannot return and destroy its condition variable during
  // this call.
  next->cv.notify_one();
}

bool FairLock::isHeldByCurrentThread() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id() && holds_ > 0;
}

int FairLock::holdCount() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id() ? holds_ : 0;
}

int FairLock::queueLength() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiters_.size());
}

}  // namespace tavo::runtime
