#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavo::switcher {

// A driver's own worker for what its peer reports: tasks run one at a time in the order they were posted, on a
// thread that is neither the switcher I/O thread nor the shared scheduler, so handlers may wait on the peer and
// a slow update subscriber stalls no one else. Posts after close() are dropped, which lets callbacks that
// outlive the driver (a socket's last completion) post without checking.
class DriverEvents {
 public:
  using Post = std::function<void(std::function<void()>)>;

  explicit DriverEvents(std::string threadName);
  ~DriverEvents();  // close()
  DriverEvents(const DriverEvents&) = delete;
  DriverEvents& operator=(const DriverEvents&) = delete;

  void post(std::function<void()> task) const;
  // A poster that stays safe to call after this queue is gone.
  Post poster() const;
  // Drops what is queued and waits for the running task, unless called from it.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavo::switcher
