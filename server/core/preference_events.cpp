/*
 * Runs posted notifications one at a time on a single thread, started by the first post. One
 * condition variable signals new work, finished work and stopping, and the posted and finished
 * counts let a drain wait for just what was queued before it.
 */
#include "core/preference_events.h"

#include <exception>

#include "core/logging.h"

namespace tavo::core {

PreferenceEvents& PreferenceEvents::shared() {
  static PreferenceEvents events;
  return events;
}

PreferenceEvents::~PreferenceEvents() {
  {
    core::MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  Thread stopped;
  {
    core::MutexLock lock(mutex_);
    stopped = std::move(thread_);
  }
  stopped.join();  // outside the lock: the loop takes it to finish
}

void PreferenceEvents::post(std::function<void()> notification) {
  {
    core::MutexLock lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(notification));
    ++posted_;
    if (!thread_.joinable()) thread_ = Thread("preference-events", [this] { loop(); });
  }
  changed_.notify_all();
}

void PreferenceEvents::drain() {
  core::MutexLock lock(mutex_);
  // Waiting here would never end: the running notification cannot finish while it waits for
  // itself.
  if (thread_.isCurrent()) return;
  auto target = posted_;
  lock.wait(changed_, [&]() TAVO_REQUIRES(mutex_) { return finished_ >= target || stopping_; });
}

void PreferenceEvents::loop() {
  core::MutexLock lock(mutex_);
  while (true) {
    lock.wait(changed_, [this]() TAVO_REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
    // Stopping ends the loop only once the queue is empty, so notifications already posted still
    // run.
    if (queue_.empty()) return;
    auto notification = std::move(queue_.front());
    queue_.pop_front();
    // Run without the lock, so that a notification may itself post.
    lock.unlock();
    try {
      notification();
    } catch (const std::exception& e) {
      Logger("tavo.core.preferences").warn("A preference change listener failed: %s", e.what());
    }
    lock.lock();
    ++finished_;
    changed_.notify_all();
  }
}

}  // namespace tavo::core
