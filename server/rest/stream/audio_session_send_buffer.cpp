/*
 * Holds one audio session's waiting chunks in a bounded queue and lets one chunk be sent at a
 * time. A sender takes a chunk with startNextSend() and must call finishSend() before the next is
 * handed out. When the queue is full, enqueue() discards the oldest chunk and counts the loss per
 * time window.
 */
#include "rest/stream/audio_session_send_buffer.h"

#include "core/java_text.h"

namespace tavo::rest::stream {

std::string AudioSessionSendBuffer::EnqueueResult::toString() const {
  return core::RecordText("EnqueueResult")
      .add("dropped", dropped)
      .add("firstDropInWindow", firstDropInWindow)
      .add("overloaded", overloaded)
      .add("droppedTotal", droppedTotal)
      .str();
}

AudioSessionSendBuffer::EnqueueResult AudioSessionSendBuffer::enqueue(std::string chunk, std::int64_t nowNanos) {
  std::lock_guard lock(mutex_);
  // The minimum value means that no window has begun; subtracting it from a non-negative time
  // would overflow.
  if (windowStart_ == std::numeric_limits<std::int64_t>::min()) {
    windowStart_ = nowNanos;
  } else if (nowNanos - windowStart_ >= kWindowNanos) {
    windowStart_ = nowNanos;
    droppedInWindow_ = 0;
    dropReported_ = false;
  }
  EnqueueResult result;
  if (queue_.size() >= kCapacity) {
    queue_.pop_front();  // the chunk in flight has left the queue already
    ++droppedTotal_;
    ++droppedInWindow_;
    result.dropped = true;
    // True for the first drop of a window, so a caller can report once per window.
    result.firstDropInWindow = !dropReported_;
    dropReported_ = true;
  }
  queue_.push_back(std::move(chunk));
  // Stays true for the later chunks of the window too, even those that displace nothing.
  result.overloaded = droppedInWindow_ >= kOverloadThreshold;
  result.droppedTotal = droppedTotal_;
  return result;
}

std::optional<std::string> AudioSessionSendBuffer::startNextSend() {
  std::lock_guard lock(mutex_);
  if (sending_ || queue_.empty()) return std::nullopt;
  auto chunk = std::move(queue_.front());
  queue_.pop_front();
  sending_ = true;
  return chunk;
}

void AudioSessionSendBuffer::finishSend() {
  std::lock_guard lock(mutex_);
  sending_ = false;
}

void AudioSessionSendBuffer::clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  sending_ = false;
}

std::size_t AudioSessionSendBuffer::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tavo::rest::stream
