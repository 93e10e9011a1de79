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
  if (thread_.joinable()) thread_.join();
}

void PreferenceEvents::post(std::function<void()> notification) {
  {
    core::MutexLock lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(notification));
    ++posted_;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  changed_.notify_all();
}

void PreferenceEvents::drain() {
  core::MutexLock lock(mutex_);
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return;
  auto target = posted_;
  lock.wait(changed_, [&]() TAVO_REQUIRES(mutex_) { return finished_ >= target || stopping_; });
}

void PreferenceEvents::loop() {
  setCurrentThreadName("preference-events");
  core::MutexLock lock(mutex_);
  while (true) {
    lock.wait(changed_, [this]() TAVO_REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto notification = std::move(queue_.front());
    queue_.pop_front();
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
