#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

#include "core/stopwatch.h"
#include "devices/client_socket.h"
#include "http/websocket.h"
#include "rest/socket/video_frame_message.h"
#include "rest/stream/overflow_warning.h"
#include "runtime/thread.h"

namespace tavo::rest::socket {

// The preview WebSocket /ws: the video input components offer it every frame; while a browser is connected the
// shared frame is held in one queue of at most 8 (the oldest goes), and the one "preview-broadcast" thread shrinks,
// JPEG-encodes and sends each to every browser. Lossy everywhere, so that inputs never wait for browsers: a browser
// still busy with an earlier message keeps only the newest one waiting. Created once by the composition root.
class PreviewSocket final : public http::WebSocketHandler, public devices::ClientSocket {
 public:
  static constexpr std::size_t kQueueCapacity = 8;

  // One frame waiting for the worker: the emitted frame itself, which nobody writes into.
  struct PreviewTask {
    std::int64_t deviceId = 0;
    input::VideoFramePtr frame;
  };

  struct Stats {
    std::int64_t framesTaken = 0;  // offered while a browser was connected
    std::int64_t framesEncoded = 0;
    std::int64_t framesDropped = 0;    // queue overflow
    std::int64_t messagesSent = 0;     // handed to a browser's connection
    std::int64_t messagesSkipped = 0;  // a browser still busy missed a waiting one (or this one)
  };

  // Frame to data URL; tests put a slow or failing one in.
  using Encoder = std::function<std::string(const cv::Mat&)>;

  // Starts the worker. `clock` times the overflow warnings.
  explicit PreviewSocket(const core::Stopwatch& clock, Encoder encoder = nullptr);
  ~PreviewSocket() override;  // shutdown()

  PreviewSocket(const PreviewSocket&) = delete;
  PreviewSocket& operator=(const PreviewSocket&) = delete;

  // How /ws connections queue: one message waiting behind the one being written, replaced by each newer one.
  static http::SendQueueSettings sendQueueSettings();

  // http::WebSocketHandler
  void onOpen(const std::shared_ptr<http::WebSocketConnection>& connection) override;
  void onMessage(const std::shared_ptr<http::WebSocketConnection>& connection,
                 const http::WebSocketMessage& message) override;
  void onClose(const std::shared_ptr<http::WebSocketConnection>& connection, std::uint16_t code) override;
  void onError(const std::shared_ptr<http::WebSocketConnection>& connection, const std::string& message) override;

  // devices::ClientSocket: with no browser connected, one check and nothing held.
  void broadcastPreviewFrame(std::int64_t deviceId, const input::VideoFramePtr& frame) override;

  // Queues a task, dropping the oldest when 8 wait.
  void enqueuePreviewTask(PreviewTask task);
  // Sends the message to every connected browser; a busy one's waiting message is replaced by it.
  void broadcast(const VideoFrameMessage& message);

  // Stops the worker (waiting up to 5 s) and releases the queued frames. Open sessions stay open. Idempotent.
  void shutdown();

  // True from construction until shutdown() begins.
  bool isRunning() const;
  std::int64_t previewDroppedTotal() const { return overflow_.total(); }
  std::size_t queuedCount() const;
  std::size_t sessionCount() const { return sessionCount_.load(); }
  Stats stats() const;

 private:
  void previewWorkerLoop();
  void encodeAndBroadcast(const PreviewTask& task);
  void removeSession(const std::shared_ptr<http::WebSocketConnection>& connection);

  Encoder encoder_;
  stream::OverflowWarning overflow_;

  mutable std::mutex sessionsMutex_;
  std::map<std::string, std::shared_ptr<http::WebSocketConnection>> sessions_;
  std::atomic<std::size_t> sessionCount_{0};

  mutable std::mutex previewMutex_;
  std::condition_variable previewSignal_;
  std::deque<PreviewTask> previewQueue_;
  bool running_ = true;

  std::atomic<std::int64_t> framesTaken_{0};
  std::atomic<std::int64_t> framesEncoded_{0};
  std::atomic<std::int64_t> messagesSent_{0};
  std::atomic<std::int64_t> messagesSkipped_{0};

  std::mutex shutdownMutex_;
  runtime::Thread worker_;  // last: it starts once everything above exists
};

}  // namespace tavo::rest::socket
