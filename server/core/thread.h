#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tavo::core {

// A named thread of its own (receive loops, dedicated workers, the preview broadcaster, preference events). Its body
// runs under the thread's stop token, so requestStop() ends every blocking wait inside it. The destructor requests the
// stop and joins: a thread never outlives its owner.
class Thread {
 public:
  Thread() = default;
  Thread(std::string name, std::function<void()> body);
  ~Thread();
  Thread(Thread&& other) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;

  void requestStop();
  std::stop_token stopToken() const { return stop_.get_token(); }
  // Waits at most `timeout` for the body to end and joins; false when it still runs (it stays joinable).
  bool join(std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max());
  bool joinable() const { return thread_.joinable(); }
  // True on the thread itself.
  bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
  // For signalling the thread (pthread_kill); valid while joinable().
  std::thread::native_handle_type nativeHandle() { return thread_.native_handle(); }

 private:
  struct Finished {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };

  std::stop_source stop_{std::nostopstate};
  std::shared_ptr<Finished> finished_;
  std::thread thread_;
};

}  // namespace tavo::core
