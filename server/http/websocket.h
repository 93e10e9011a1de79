#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/request.h"
#include "http/send_queue.h"

namespace tavo::http {

// How many outgoing messages may wait for one WebSocket client and what happens to one more.
struct SendQueueSettings {
  std::size_t capacity = 64;
  OverflowPolicy policy = OverflowPolicy::DropOldest;

  bool operator==(const SendQueueSettings&) const = default;
};

// Tells a sender once whether its message went out: true after the write finished, false when it failed, was
// dropped by the send queue or never left because the connection ended. The answer is handed to `post`, so it
// never runs under a lock of the queue or on an I/O thread.
class SendCompletion {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `failed`, when set, hears why a write failed, before `done` (when set) hears false; a message dropped by
  // the queue or left behind by the connection's end did not fail to write, so `failed` never hears of it.
  SendCompletion(std::function<void(bool sent)> done, Post post,
                 std::function<void(const std::string& error)> failed = nullptr)
      : done_(std::move(done)), failed_(std::move(failed)), post_(std::move(post)) {}
  ~SendCompletion() { finish(false); }
  SendCompletion(const SendCompletion&) = delete;
  SendCompletion& operator=(const SendCompletion&) = delete;

  void finish(bool sent) { end(sent, nullptr); }
  // The write of the message failed with `error`.
  void fail(const std::string& error) { end(false, &error); }

 private:
  void end(bool sent, const std::string* error) {
    if (finished_.exchange(true)) return;
    auto failed = error ? std::move(failed_) : nullptr;
    if (!done_ && !failed) return;
    auto call = [done = std::move(done_), failed = std::move(failed), sent, why = error ? *error : std::string()] {
      if (failed) failed(why);
      if (done) done(sent);
    };
    if (post_) {
      post_(std::move(call));
    } else {
      call();
    }
  }

  std::function<void(bool)> done_;
  std::function<void(const std::string&)> failed_;
  Post post_;
  std::atomic<bool> finished_{false};
};

struct WebSocketMessage {
  bool binary = false;
  std::string data;
  // Told when the message has gone out or was given up; none for most messages.
  std::shared_ptr<SendCompletion> completion{};

  bool operator==(const WebSocketMessage& other) const { return binary == other.binary && data == other.data; }
};

// Standard close codes used by the server and its endpoints.
namespace close_code {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kGoingAway = 1001;
inline constexpr std::uint16_t kAbnormal = 1006;  // never sent; reported when the peer vanished
inline constexpr std::uint16_t kPolicyViolation = 1008;
inline constexpr std::uint16_t kTryAgainLater = 1013;
}  // namespace close_code

// One open WebSocket connection as its endpoint sees it. Safe to keep and to call from any thread; sending
// never blocks (the send queue applies its policy), and calls after the close are ignored.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;

  // Unique for the server's lifetime.
  virtual std::uint64_t id() const = 0;
  // The upgrade request, path parameters included.
  virtual const Request& request() const = 0;
  virtual EnqueueOutcome sendText(std::string text) = 0;
  // As sendText; `failed` runs once, on a worker, when the message was taken but its write failed.
  virtual EnqueueOutcome sendText(std::string text, std::function<void(const std::string& error)> failed) = 0;
  virtual EnqueueOutcome sendBinary(std::string bytes) = 0;
  // As sendBinary; `done` runs once, on a worker, with whether the message was written out.
  virtual void sendBinary(std::string bytes, std::function<void(bool sent)> done) = 0;
  // Sends the close frame after the messages already queued.
  virtual void close(std::uint16_t code, std::string reason) = 0;
  virtual bool isOpen() const = 0;
  virtual std::size_t droppedMessages() const = 0;
};

// An endpoint registered for WebSocket upgrades on a path. Its calls for one connection come one at a time and in
// order (onOpen, onMessage..., onClose exactly once) on the server's worker threads, never on an I/O thread.
class WebSocketHandler {
 public:
  virtual ~WebSocketHandler() = default;

  virtual void onOpen(const std::shared_ptr<WebSocketConnection>& connection) = 0;
  virtual void onMessage(const std::shared_ptr<WebSocketConnection>& connection, const WebSocketMessage& message) = 0;
  // `code` is the peer's close code, or close_code::kAbnormal when the connection broke.
  virtual void onClose(const std::shared_ptr<WebSocketConnection>& connection, std::uint16_t code) = 0;
  // A read or write failed; onClose follows.
  virtual void onError(const std::shared_ptr<WebSocketConnection>& connection, const std::string& message) {}
};

}  // namespace tavo::http
