/*
 * Hands out permits by ticket: a caller that cannot take one at once draws the next number and
 * sleeps until serving_ reaches it and a permit is free. The counters and the list of abandoned
 * tickets are guarded by mutex_. With nobody waiting, serving_ equals nextTicket_.
 */
#include "runtime/fair_semaphore.h"

#include "core/interruption.h"

namespace tavo::runtime {

void FairSemaphore::acquire() {
  acquireUntil(std::nullopt);
}

bool FairSemaphore::tryAcquire(std::chrono::nanoseconds timeout) {
  return acquireUntil(core::deadlineAfter(timeout));
}

bool FairSemaphore::tryAcquire() {
  std::lock_guard lock(mutex_);
  if (permits_ <= 0) return false;
  --permits_;
  return true;
}

bool FairSemaphore::acquireUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (waiting_ == 0 && permits_ > 0) {
    --permits_;
    return true;
  }
  auto ticket = nextTicket_++;
  ++waiting_;
  // A waiter that leaves (time-out, interruption) passes its turn on, so later tickets are not stuck.
  auto leave = [&] {
    --waiting_;
    if (serving_ == ticket) {
      ++serving_;
    } else {
      // With tickets 0, 1 and 2 waiting, a time-out of 1 is noted here; when 0 is granted,
      // serving_ goes to 1 and skipAbandoned() moves it to 2.
      abandoned_.push_back(ticket);
    }
    skipAbandoned();
    changed_.notify_all();
  };
  try {
    auto myTurn = [&] { return serving_ == ticket && permits_ > 0; };
    bool granted = true;
    if (deadline) {
      granted = core::waitUntilInterruptible(changed_, lock, *deadline, myTurn);
    } else {
      core::waitInterruptible(changed_, lock, myTurn);
    }
    if (!granted) {
      leave();
      return false;
    }
  } catch (...) {
    leave();
    throw;
  }
  --permits_;
  --waiting_;
  ++serving_;
  skipAbandoned();
  // Another permit may already be free, and the next ticket's turn has only just come, so the
  // waiters must check again.
  changed_.notify_all();
  return true;
}

void FairSemaphore::skipAbandoned() {
  for (bool skipped = true; skipped;) {
    // The list is in order of leaving, not of ticket, so each hit restarts the scan.
    skipped = false;
    for (auto it = abandoned_.begin(); it != abandoned_.end(); ++it) {
      if (*it == serving_) {
        abandoned_.erase(it);
        ++serving_;
        skipped = true;
        break;
      }
    }
  }
}

void FairSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++permits_;
  }
  // All waiters share changed_; waking just one could pick a thread whose turn it is not, and the
  // permit would lie unused.
  changed_.notify_all();
}

int FairSemaphore::availablePermits() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

int FairSemaphore::queueLength() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace tavo::runtime
