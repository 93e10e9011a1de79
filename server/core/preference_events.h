#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/mutex.h"
#include "core/thread.h"

namespace tavo::core {

// The one "preference-events" thread on which preference change listeners run, one notification after another
// in posting order, so a listener never runs under a node's lock and never delays the writer.
class PreferenceEvents {
 public:
  static PreferenceEvents& shared();

  PreferenceEvents() = default;
  ~PreferenceEvents();
  PreferenceEvents(const PreferenceEvents&) = delete;
  PreferenceEvents& operator=(const PreferenceEvents&) = delete;

  void post(std::function<void()> notification);
  // Waits until everything posted so far has run (tests); at once on the events thread itself.
  void drain();

 private:
  void loop();

  core::Mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_ TAVO_GUARDED_BY(mutex_);
  std::size_t posted_ TAVO_GUARDED_BY(mutex_) = 0;
  std::size_t finished_ TAVO_GUARDED_BY(mutex_) = 0;
  bool stopping_ TAVO_GUARDED_BY(mutex_) = false;
  Thread thread_ TAVO_GUARDED_BY(mutex_);  // started with the first notification
};

}  // namespace tavo::core
