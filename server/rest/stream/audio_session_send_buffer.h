#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace tavo::rest::stream {

// The send queue of one audio WebSocket client: at most 24 chunks wait, one more drops the oldest waiting one,
// and 96 drops within 5 s of the shared clock mark the client as overloaded. At most one chunk is in flight.
// Every operation holds the buffer's lock for its whole run.
class AudioSessionSendBuffer {
 public:
  static constexpr std::size_t kCapacity = 24;
  static constexpr std::int64_t kWindowNanos = 5'000'000'000;
  static constexpr std::int64_t kOverloadThreshold = 96;

  struct EnqueueResult {
    bool dropped = false;
    bool firstDropInWindow = false;
    bool overloaded = false;
    std::int64_t droppedTotal = 0;

    bool operator==(const EnqueueResult&) const = default;
    std::string toString() const;
  };

  // Queues `chunk` at the clock reading `nowNanos`, dropping the oldest waiting chunk when full.
  EnqueueResult enqueue(std::string chunk, std::int64_t nowNanos);
  // The next chunk to send, unless one is in flight or none waits; it is then in flight.
  std::optional<std::string> startNextSend();
  void finishSend();
  // Discards what waits and forgets the send in flight; counters and window stay.
  void clear();

  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::int64_t droppedTotal_ = 0;
  std::int64_t droppedInWindow_ = 0;
  std::int64_t windowStart_ = std::numeric_limits<std::int64_t>::min();
  bool sending_ = false;
  bool dropReported_ = false;
};

}  // namespace tavo::rest::stream
