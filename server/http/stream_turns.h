#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <mutex>

namespace tavo::http {

// The push-stream writes of one I/O context take turns with everything else it runs: one write, then whatever
// waits on the context (requests to parse and answer among it), then the next. Without it a single event to many
// readers queues one write per reader ahead of every request of that thread. Used by the streams that stay on an
// I/O thread (TLS); one per io_context, as its service.
class StreamTurns : public boost::asio::execution_context::service {
 public:
  using key_type = StreamTurns;
  static inline boost::asio::execution_context::id id;

  explicit StreamTurns(boost::asio::execution_context& context)
      : service(context), executor_(static_cast<boost::asio::io_context&>(context).get_executor()) {}

  static StreamTurns& of(boost::asio::io_context& io) { return boost::asio::use_service<StreamTurns>(io); }

  // Any thread; `turn` runs on the context's thread, after the turns before it.
  void add(std::function<void()> turn) {
    std::lock_guard lock(mutex_);
    turns_.push_back(std::move(turn));
    scheduleLocked();
  }

 private:
  void shutdown() override {
    std::lock_guard lock(mutex_);
    turns_.clear();
  }

  void scheduleLocked() {
    if (scheduled_ || turns_.empty()) return;
    scheduled_ = true;
    boost::asio::post(executor_, [this] { runOne(); });
  }

  void runOne() {
    std::function<void()> turn;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      if (turns_.empty()) return;
      turn = std::move(turns_.front());
      turns_.pop_front();
    }
    turn();
    std::lock_guard lock(mutex_);
    scheduleLocked();
  }

  boost::asio::io_context::executor_type executor_;
  std::mutex mutex_;
  std::deque<std::function<void()>> turns_;
  bool scheduled_ = false;
};

}  // namespace tavo::http
