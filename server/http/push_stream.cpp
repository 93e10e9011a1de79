/*
 * Turns text into server-sent events, wraps it in shared immutable buffers and pushes it onto a
 * bounded queue that PushStreamSession drains. Finishing takes two steps: close() only asks the
 * queue to finish, while end(), which the session calls, records the reason and runs the
 * callbacks. mutex_ guards just that reason and the callback list; the queue is used outside it.
 */
#include "http/push_stream.h"

#include <stdexcept>

namespace tavo::http {

const char* toString(StreamEnd end) {
  return core::enumName(end, "unknown").data();
}

PushStream::PushStream(std::string contentType, std::size_t capacity)
    : contentType_(std::move(contentType)), queue_(capacity, OverflowPolicy::Close) {}

std::shared_ptr<PushStream> PushStream::eventStream(std::size_t capacity) {
  return std::make_shared<PushStream>("text/event-stream", capacity);
}

std::shared_ptr<PushStream> PushStream::create(std::string contentType, std::size_t capacity) {
  return std::make_shared<PushStream>(std::move(contentType), capacity);
}

bool PushStream::write(std::string chunk) {
  return write(std::make_shared<const std::string>(std::move(chunk)));
}

bool PushStream::write(StreamChunk chunk) {
  // The session dereferences each chunk later, on its own thread, so a null is refused here in the
  // producer's call.
  if (!chunk) throw std::invalid_argument("A push stream chunk cannot be null");
  return queue_.push(std::move(chunk)) == EnqueueOutcome::Queued;
}

bool PushStream::writeEvent(std::string_view data, std::string_view eventName) {
  return write(formatEvent(data, eventName));
}

void PushStream::close() {
  queue_.requestClose();
}

void PushStream::onEnd(std::function<void(StreamEnd)> callback) {
  std::unique_lock lock(mutex_);
  // Checked under the same lock that end() takes, so a callback racing with it is either in the
  // list it swaps out or run here, never lost.
  if (ended_) {
    auto reason = *ended_;
    lock.unlock();
    callback(reason);
    return;
  }
  callbacks_.push_back(std::move(callback));
}

void PushStream::end(StreamEnd reason) {
  queue_.detach();
  std::vector<std::function<void(StreamEnd)>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // The first reason stays; a later call runs no callback.
    if (ended_) return;
    ended_ = reason;
    callbacks.swap(callbacks_);
  }
  // Run without the lock, as a callback may call endReason() or onEnd(), which take the same
  // non-recursive mutex.
  for (auto& callback : callbacks) callback(reason);
}

std::optional<StreamEnd> PushStream::endReason() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// For example, "a\nb" named "x" gives "event:x\ndata:a\ndata:b\n\n", and empty data still gives
// one "data:" line.
std::string formatEvent(std::string_view data, std::string_view eventName) {
  std::string event;
  event.reserve(data.size() + 16);
  if (!eventName.empty()) {
    event += "event:";
    event += eventName;
    event += '\n';
  }
  // A line break inside the data would end the field, so every line gets its own "data:".
  std::size_t start = 0;
  while (true) {
    auto newline = data.find('\n', start);
    event += "data:";
    event += data.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    event += '\n';
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  event += '\n';
  return event;
}

}  // namespace tavo::http

namespace tavo::http {

StreamChunk sharedEvent(std::string_view data, std::string_view eventName) {
  return std::make_shared<const std::string>(formatEvent(data, eventName));
}

}  // namespace tavo::http
