#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "http/send_queue.h"

namespace tavo::http {

// One piece of a stream's body, immutable once written: an event written to many streams is one buffer that all
// of them share, whatever the number of readers.
using StreamChunk = std::shared_ptr<const std::string>;

// Why a push stream ended.
enum class StreamEnd { Completed, ClientGone, Overflow, ServerStopped };
const char* toString(StreamEnd end);

// A response body that stays open and that a producer writes to from any thread without ever blocking:
// server-sent events, multipart image streams. A handler creates it, keeps it (or hands it to a hub) and returns
// it in its Response; the connection writes the chunks out in order. Each stream has its own bound: a client that
// falls that many chunks behind is cut off, and the stream ends with StreamEnd::Overflow.
class PushStream {
 public:
  PushStream(std::string contentType, std::size_t capacity);
  // A "text/event-stream" of at most `capacity` waiting events.
  static std::shared_ptr<PushStream> eventStream(std::size_t capacity);
  static std::shared_ptr<PushStream> create(std::string contentType, std::size_t capacity);

  // Producer side (any thread). False when the stream has ended or this chunk overflowed it.
  bool write(std::string chunk);
  bool write(StreamChunk chunk);
  // One server-sent event: "data:" and the line for every line of `data`, an "event:" line first when named,
  // then an empty line.
  bool writeEvent(std::string_view data, std::string_view eventName = {});
  // Ends the stream after the chunks already written.
  void close();
  bool isOpen() const { return queue_.isOpen(); }
  // Called once when the stream ends, on the thread that writes the connection (keep it short); at once when it
  // has ended.
  void onEnd(std::function<void(StreamEnd)> callback);

  const std::string& contentType() const { return contentType_; }
  std::size_t capacity() const { return queue_.capacity(); }
  std::size_t waiting() const { return queue_.size(); }

  // Connection side.
  SendQueue<StreamChunk>& queue() { return queue_; }
  void end(StreamEnd reason);
  std::optional<StreamEnd> endReason() const;

 private:
  const std::string contentType_;
  SendQueue<StreamChunk> queue_;
  mutable std::mutex mutex_;
  std::optional<StreamEnd> ended_;
  std::vector<std::function<void(StreamEnd)>> callbacks_;
};

// The text of one server-sent event as PushStream::writeEvent writes it.
std::string formatEvent(std::string_view data, std::string_view eventName = {});
// The same, ready to be written to any number of streams.
StreamChunk sharedEvent(std::string_view data, std::string_view eventName = {});

}  // namespace tavo::http

namespace tavo::core {

template <>
struct EnumNames<http::StreamEnd> {
  static constexpr std::string_view kTypeName = "StreamEnd";
  static constexpr std::array kValues{std::pair{http::StreamEnd::Completed, std::string_view("completed")},
                                      std::pair{http::StreamEnd::ClientGone, std::string_view("client gone")},
                                      std::pair{http::StreamEnd::Overflow, std::string_view("overflow")},
                                      std::pair{http::StreamEnd::ServerStopped, std::string_view("server stopped")}};
};

}  // namespace tavo::core
