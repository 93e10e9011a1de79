#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "http/send_queue.h"
#include "http/websocket.h"

namespace tavo::http {

// The endpoint's handle of one WebSocket connection: its bounded send queue and the close request. The WebSocket
// session drains it on its I/O thread; endpoints may keep it longer than the connection lives.
class WebSocketChannel : public WebSocketConnection {
 public:
  struct CloseRequest {
    std::uint16_t code = close_code::kNormal;
    std::string reason;
  };

  // `post` runs send completions on a worker; none runs them where they happen.
  WebSocketChannel(std::uint64_t id, Request request, SendQueueSettings settings, SendCompletion::Post post = nullptr)
      : id_(id), request_(std::move(request)), queue_(settings.capacity, settings.policy), post_(std::move(post)) {}

  // WebSocketConnection
  std::uint64_t id() const override { return id_; }
  const Request& request() const override { return request_; }
  EnqueueOutcome sendText(std::string text) override { return queue_.push({false, std::move(text)}); }
  EnqueueOutcome sendText(std::string text, std::function<void(const std::string& error)> failed) override {
    return queue_.push({false, std::move(text), std::make_shared<SendCompletion>(nullptr, post_, std::move(failed))});
  }
  EnqueueOutcome sendBinary(std::string bytes) override { return queue_.push({true, std::move(bytes)}); }
  void sendBinary(std::string bytes, std::function<void(bool sent)> done) override {
    // A message the queue does not keep takes its completion with it, which then answers false.
    queue_.push({true, std::move(bytes), std::make_shared<SendCompletion>(std::move(done), post_)});
  }
  void close(std::uint16_t code, std::string reason) override {
    {
      std::lock_guard lock(mutex_);
      if (!closeRequest_) closeRequest_ = CloseRequest{code, std::move(reason)};
    }
    queue_.requestClose();
  }
  bool isOpen() const override { return queue_.isOpen(); }
  std::size_t droppedMessages() const override { return queue_.dropped(); }

  SendQueue<WebSocketMessage>& queue() { return queue_; }
  std::optional<CloseRequest> closeRequest() const {
    std::lock_guard lock(mutex_);
    return closeRequest_;
  }

 private:
  const std::uint64_t id_;
  const Request request_;
  SendQueue<WebSocketMessage> queue_;
  const SendCompletion::Post post_;
  mutable std::mutex mutex_;
  std::optional<CloseRequest> closeRequest_;
};

}  // namespace tavo::http
