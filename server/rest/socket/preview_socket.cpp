/*
 * Takes preview frames from the inputs into a bounded queue, from which a single worker encodes
 * them and sends the result to the connected browsers. The queue and running_ are guarded by
 * previewMutex_, the connections by sessionsMutex_; encoding and sending run with neither held, so
 * a slow encoding does not block the thread that offers frames. A failed encoding is logged and
 * costs that one frame. shutdown() ends the worker's loop, joins the thread and then empties the
 * queue.
 */
#include "rest/socket/preview_socket.h"

#include <chrono>
#include <optional>
#include <vector>

#include "core/logging.h"
#include "rest/socket/preview_image.h"

namespace tavo::rest::socket {

namespace {
core::Logger socketLogger() {
  return core::Logger("tavo.rest.socket");
}
const core::Logger& log() {
  static const core::Logger logger = socketLogger();
  return logger;
}

std::string sessionId(const http::WebSocketConnection& connection) {
  return std::to_string(connection.id());
}
}  // namespace

// An empty encoder selects previewDataUrl, so encoder_ can be called without a check.
PreviewSocket::PreviewSocket(const core::Stopwatch& clock, Encoder encoder)
    : encoder_(encoder ? std::move(encoder) : Encoder(previewDataUrl)),
      overflow_(socketLogger(), "Preview queue overflow: dropped %d frame(s) in the last %d ms (total dropped=%d)",
                clock),
      worker_("preview-broadcast", [this] { previewWorkerLoop(); }) {}

PreviewSocket::~PreviewSocket() {
  shutdown();
}

http::SendQueueSettings PreviewSocket::sendQueueSettings() {
  // One message may wait behind the one being written, and a newer one takes its place: dropping every message
  // while a write is in flight would leave a slow browser on whichever picture it caught, this sends it the
  // newest as soon as it can take one.
  return {1, http::OverflowPolicy::DropOldest};
}

void PreviewSocket::onOpen(const std::shared_ptr<http::WebSocketConnection>& connection) {
  auto id = sessionId(*connection);
  log().info("WebSocket connected: %s", id.c_str());
  std::lock_guard lock(sessionsMutex_);
  sessions_[id] = connection;
  // Updated under the same lock as the map, so the atomic copy follows sessions_.size() and the
  // frame path can read it without locking.
  sessionCount_ = sessions_.size();
}

void PreviewSocket::onMessage(const std::shared_ptr<http::WebSocketConnection>&, const http::WebSocketMessage&) {
  // Browsers only listen on this socket.
}

void PreviewSocket::onClose(const std::shared_ptr<http::WebSocketConnection>& connection, std::uint16_t) {
  log().info("WebSocket disconnected: %s", sessionId(*connection).c_str());
  removeSession(connection);
}

void PreviewSocket::onError(const std::shared_ptr<http::WebSocketConnection>& connection, const std::string& message) {
  log().error("Error in WebSocket connection %s: %s", sessionId(*connection).c_str(), message.c_str());
  removeSession(connection);
}

// Erasing an id that is already gone does nothing, so an error followed by a close for the same
// connection is harmless.
void PreviewSocket::removeSession(const std::shared_ptr<http::WebSocketConnection>& connection) {
  std::lock_guard lock(sessionsMutex_);
  sessions_.erase(sessionId(*connection));
  sessionCount_ = sessions_.size();
}

void PreviewSocket::broadcastPreviewFrame(std::int64_t deviceId, const input::VideoFramePtr& frame) {
  // This runs on the caller's thread for each offered frame, hence the atomic count instead of
  // sessionsMutex_. A null frame is ignored and not counted as taken.
  if (sessionCount_.load() == 0 || !frame) return;
  ++framesTaken_;
  enqueuePreviewTask(PreviewTask{deviceId, frame});
}

void PreviewSocket::enqueuePreviewTask(PreviewTask task) {
  // Receives the evicted task, so that its frame outlives the locked block and is released after
  // it.
  std::optional<PreviewTask> dropped;
  {
    std::lock_guard lock(previewMutex_);
    if (previewQueue_.size() >= kQueueCapacity) {
      dropped = std::move(previewQueue_.front());
      previewQueue_.pop_front();
    }
    previewQueue_.push_back(std::move(task));
  }
  previewSignal_.notify_one();
  if (dropped) {
    dropped->frame.reset();  // outside the lock: the last holder frees a full-size picture
    overflow_.recordDrop();
  }
}

void PreviewSocket::broadcast(const VideoFrameMessage& message) {
  // The copied pointers keep the connections alive while sending, and onOpen or onClose need not
  // wait for the sends to finish.
  std::vector<std::shared_ptr<http::WebSocketConnection>> clients;
  {
    std::lock_guard lock(sessionsMutex_);
    clients.reserve(sessions_.size());
    for (const auto& [id, connection] : sessions_) clients.push_back(connection);
  }
  if (clients.empty()) return;
  std::string text;
  try {
    text = message.toJsonText();
  } catch (const std::exception& error) {
    log().error("Error when serializing message: %s", error.what());
    return;
  }
  for (const auto& client : clients) {
    if (!client->isOpen()) continue;
    // One message waits at most; this one replaces it, so the busy browser misses the older one.
    auto outcome = client->sendText(
        text, [](const std::string& error) { log().error("Error when sending message: %s", error.c_str()); });
    // DroppedOldest counts twice: this message was accepted, and an older one was lost.
    // DroppedNewest counts as skipped alone, and a closed connection counts as neither.
    if (outcome == http::EnqueueOutcome::Queued || outcome == http::EnqueueOutcome::DroppedOldest) ++messagesSent_;
    if (outcome == http::EnqueueOutcome::DroppedOldest || outcome == http::EnqueueOutcome::DroppedNewest) {
      ++messagesSkipped_;
    }
  }
}

void PreviewSocket::previewWorkerLoop() {
  while (true) {
    PreviewTask task;
    {
      std::unique_lock lock(previewMutex_);
      previewSignal_.wait(lock, [this] { return !previewQueue_.empty() || !running_; });
      // Checked before the queue is touched, so frames still waiting at shutdown are not encoded.
      if (!running_) return;
      task = std::move(previewQueue_.front());
      previewQueue_.pop_front();
    }
    encodeAndBroadcast(task);
    task.frame.reset();
  }
}

void PreviewSocket::encodeAndBroadcast(const PreviewTask& task) {
  // The browsers may have left while the task waited; this saves an encoding that nobody would
  // receive.
  if (sessionCount_.load() == 0) return;
  try {
    VideoFrameMessage message{task.deviceId, encoder_(task.frame->frame())};
    ++framesEncoded_;
    broadcast(message);
  } catch (const std::exception& error) {
    log().warn("Failed to encode/broadcast preview frame: %s", error.what());
  }
}

void PreviewSocket::shutdown() {
  // Makes concurrent calls run one after the other, so that two threads do not join the worker at
  // once.
  std::lock_guard serial(shutdownMutex_);
  {
    std::lock_guard lock(previewMutex_);
    if (!running_ && !worker_.joinable()) return;
    // Changed under the mutex the worker waits with; otherwise the change could fall between its
    // check and its sleep, and the notification would be missed.
    running_ = false;
  }
  previewSignal_.notify_all();
  // previewMutex_ is free again here, because the worker needs it to wake up and see running_.
  if (worker_.joinable() && !worker_.join(std::chrono::seconds(5))) {
    log().warn("Preview worker did not stop within 5000 ms");
  }
  std::lock_guard lock(previewMutex_);
  previewQueue_.clear();
}

bool PreviewSocket::isRunning() const {
  std::lock_guard lock(previewMutex_);
  return running_;
}

std::size_t PreviewSocket::queuedCount() const {
  std::lock_guard lock(previewMutex_);
  return previewQueue_.size();
}

PreviewSocket::Stats PreviewSocket::stats() const {
  return Stats{framesTaken_.load(), framesEncoded_.load(), overflow_.total(), messagesSent_.load(),
               messagesSkipped_.load()};
}

}  // namespace tavo::rest::socket
