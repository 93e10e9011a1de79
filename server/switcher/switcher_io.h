#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <thread>

#include "runtime/thread.h"

namespace tavo::switcher {

// The one thread on which switcher drivers do their I/O: companion pipes, sockets and their timers. It never
// blocks on a peer, so the shared scheduler's two threads stay free. The composition root owns it; drivers
// post their work to context().
class SwitcherIo {
 public:
  SwitcherIo();
  // close()
  ~SwitcherIo();
  SwitcherIo(const SwitcherIo&) = delete;
  SwitcherIo& operator=(const SwitcherIo&) = delete;

  boost::asio::io_context& context() { return context_; }
  // True on the I/O thread itself.
  bool isIoThread() const { return std::this_thread::get_id() == ioThread_.load(); }

  // Stops the loop and joins its thread; handlers not yet run are dropped.
  void close();

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::atomic<std::thread::id> ioThread_{};  // set by the thread itself, so it is known before its first handler
  runtime::Thread thread_;
};

}  // namespace tavo::switcher
