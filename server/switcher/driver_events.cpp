#include "switcher/driver_events.h"

#include <chrono>
#include <mutex>

#include "runtime/errors.h"
#include "runtime/thread_pool.h"

namespace tavo::switcher {

struct DriverEvents::State {
  std::mutex mutex;
  std::shared_ptr<runtime::ThreadPool> pool;  // null once closed

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (!pool) return;
    try {
      pool->execute(std::move(task));
    } catch (const runtime::RejectedError&) {
    }
  }
};

DriverEvents::DriverEvents(std::string threadName) : state_(std::make_shared<State>()) {
  // The thread ends when idle for a while and comes back on the next post.
  state_->pool = std::make_shared<runtime::ThreadPool>(runtime::PoolOptions{
      .name = threadName, .threads = 1, .keepAlive = std::chrono::seconds(30), .threadName = [threadName](int) {
        return threadName;
      }});
}

DriverEvents::~DriverEvents() {
  close();
}

void DriverEvents::post(std::function<void()> task) const {
  state_->post(std::move(task));
}

DriverEvents::Post DriverEvents::poster() const {
  return [state = std::weak_ptr<State>(state_)](std::function<void()> task) {
    if (auto alive = state.lock()) alive->post(std::move(task));
  };
}

void DriverEvents::close() {
  std::shared_ptr<runtime::ThreadPool> pool;
  {
    std::lock_guard lock(state_->mutex);
    pool = std::move(state_->pool);
  }
  if (pool) pool->close(std::chrono::seconds(10));
}

}  // namespace tavo::switcher
