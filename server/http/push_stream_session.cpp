#include "http/push_stream_session.h"

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <cstdio>
#include <utility>

#include "http/stream_turns.h"

namespace tavo::http {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

namespace {
const std::string kChunkEnd = "\r\n";
const std::string kLastChunk = "0\r\n\r\n";

// The socket on the stream thread's context, or nullopt when it stays where it is (it cannot be moved, or the
// client is gone already).
std::optional<PlainStream> moveToStreamThread(PlainStream& socket, const IoExecutor& streamExecutor) {
  boost::system::error_code error;
  auto protocol = socket.local_endpoint(error).protocol();
  if (error) return std::nullopt;
  auto handle = socket.release(error);
  if (error) return std::nullopt;
  PlainStream moved(streamExecutor);
  moved.assign(protocol, handle, error);
  if (error) {
    ::close(handle);
    return std::nullopt;
  }
  return moved;
}
}  // namespace

template <typename Stream>
PushStreamSession<Stream>::PushStreamSession(Stream stream, ServerContext& context, std::string remoteAddress,
                                             std::shared_ptr<PushStream> pushStream)
    : stream_(std::move(stream)),
      executor_(stream_.get_executor()),
      context_(context),
      remoteAddress_(std::move(remoteAddress)),
      ownThread_(executor_ == context.streamExecutor),
      pushStream_(std::move(pushStream)) {}

template <typename Stream>
PushStreamSession<Stream>::~PushStreamSession() {
  if (pushStream_) pushStream_->end(StreamEnd::ClientGone);
  if (registryId_) context_.connections.remove(registryId_);
}

template <typename Stream>
void PushStreamSession<Stream>::start(PushStreamHeader header) {
  registryId_ = context_.connections.add(this->weak_from_this());
  header_ = std::move(header);
  net::post(executor_, [self = this->shared_from_this()] {
    if (self->phase_ == Phase::Ended) return;
    if constexpr (!kIsTls<Stream>) {
      // A chunk that fits the socket's buffer goes out in the call that writes it, without a round through the
      // scheduler; only a full buffer makes the write wait.
      beast::error_code ignored;
      self->stream_.non_blocking(true, ignored);
    }
    self->serializer_.emplace(*self->header_);
    bhttp::async_write_header(self->stream_, *self->serializer_,
                              [self](beast::error_code error, std::size_t) { self->onHeaderWritten(error); });
  });
}

template <typename Stream>
void PushStreamSession<Stream>::onHeaderWritten(beast::error_code error) {
  serializer_.reset();
  header_.reset();
  // A stop while the header was on its way has ended the stream already.
  if (phase_ == Phase::Ended) return;
  if (error) return end(StreamEnd::ClientGone);
  phase_ = Phase::Idle;
  pushStream_->queue().attach([weak = this->weak_from_this()] {
    if (auto self = weak.lock()) self->schedulePump();
  });
  watchClient();
}

template <typename Stream>
void PushStreamSession<Stream>::schedulePump() {
  auto run = [weak = this->weak_from_this()] {
    if (auto self = weak.lock()) self->pump();
  };
  // On an I/O thread each write waits behind what else the thread has to do, requests among it.
  if (ownThread_) {
    net::post(executor_, std::move(run));
  } else {
    StreamTurns::of(executor_.context()).add(std::move(run));
  }
}

template <typename Stream>
void PushStreamSession<Stream>::pump() {
  if (phase_ == Phase::Writing) {
    phase_ = Phase::WritingMore;  // taken up once the write is done
    return;
  }
  if (phase_ != Phase::Idle) return;
  auto drained = pushStream_->queue().takeAll();
  if (drained.overflowed) {
    context_.logger.info("Event stream to %s cut off: the client fell %zu chunks behind", remoteAddress_.c_str(),
                         pushStream_->capacity());
    return end(StreamEnd::Overflow);
  }
  // The producer has ended the stream: the last chunk goes out with what waits, and no wake-up comes for it.
  write(std::move(drained.items), drained.closeRequested);
}

template <typename Stream>
void PushStreamSession<Stream>::write(std::deque<StreamChunk> items, bool last) {
  // Everything waiting goes out as one chunk, gathered from the shared buffers without a copy; the write holds
  // them until it is done. An empty chunk would be read as the end of the body.
  chunkItems_ = std::move(items);
  std::size_t size = 0;
  for (const auto& item : chunkItems_) size += item->size();
  std::vector<net::const_buffer> buffers;
  buffers.reserve(chunkItems_.size() + 3);
  if (size > 0) {
    char line[24];
    auto length = std::snprintf(line, sizeof line, "%zx\r\n", size);
    chunkSize_.assign(line, static_cast<std::size_t>(length));
    buffers.emplace_back(chunkSize_.data(), chunkSize_.size());
    for (const auto& item : chunkItems_) {
      if (!item->empty()) buffers.emplace_back(item->data(), item->size());
    }
    buffers.emplace_back(kChunkEnd.data(), kChunkEnd.size());
  }
  if (last) buffers.emplace_back(kLastChunk.data(), kLastChunk.size());
  if (buffers.empty()) {
    chunkItems_.clear();
    return;
  }
  phase_ = last ? Phase::Ending : Phase::Writing;
  pending_.emplace(boost::in_place_init, std::move(buffers));
  if constexpr (!kIsTls<Stream>) {
    beast::error_code error;
    while (beast::buffer_bytes(*pending_) > 0) {
      auto written = stream_.write_some(*pending_, error);
      if (error) break;
      pending_->consume(written);
    }
    if (error != net::error::would_block && error != net::error::try_again) return onWritten(error);
  }
  net::async_write(stream_, *pending_,
                   [self = this->shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
}

template <typename Stream>
void PushStreamSession<Stream>::onWritten(beast::error_code error) {
  pending_.reset();
  chunkItems_.clear();
  if (phase_ == Phase::Ended) return;
  if (error) return end(StreamEnd::ClientGone);
  if (phase_ == Phase::Ending) return end(StreamEnd::Completed);
  bool more = phase_ == Phase::WritingMore;
  phase_ = Phase::Idle;
  // What came meanwhile waits for its turn: another write now would keep an I/O thread from its requests.
  if (more) schedulePump();
}

template <typename Stream>
void PushStreamSession<Stream>::watchClient() {
  // Nothing is expected from the client while it listens; a read that ends tells that it went away.
  stream_.async_read_some(net::buffer(discard_), [self = this->shared_from_this()](beast::error_code e, std::size_t) {
    if (self->phase_ == Phase::Ended) return;
    if (e) return self->end(StreamEnd::ClientGone);
    self->watchClient();
  });
}

template <typename Stream>
void PushStreamSession<Stream>::end(StreamEnd reason) {
  phase_ = Phase::Ended;
  if (auto stream = std::move(pushStream_)) stream->end(reason);
  beast::error_code ignored;
  beast::get_lowest_layer(stream_).close(ignored);
}

template <typename Stream>
void PushStreamSession<Stream>::shutdown() {
  net::post(executor_, [self = this->shared_from_this()] {
    if (self->phase_ != Phase::Ended) self->end(StreamEnd::ServerStopped);
  });
}

template <typename Stream>
void PushStreamSession<Stream>::detach() {
  if (auto stream = std::move(pushStream_)) stream->end(StreamEnd::ServerStopped);
}

template <typename Stream>
void startPushStream(Stream stream, ServerContext& context, std::string remoteAddress,
                     std::shared_ptr<PushStream> pushStream, PushStreamHeader header) {
  if constexpr (!kIsTls<Stream>) {
    if (auto moved = moveToStreamThread(stream, context.streamExecutor)) stream = std::move(*moved);
  }
  auto session = std::make_shared<PushStreamSession<Stream>>(std::move(stream), context, std::move(remoteAddress),
                                                             std::move(pushStream));
  session->start(std::move(header));
}

template class PushStreamSession<PlainStream>;
template class PushStreamSession<TlsStream>;
template void startPushStream(PlainStream, ServerContext&, std::string, std::shared_ptr<PushStream>, PushStreamHeader);
template void startPushStream(TlsStream, ServerContext&, std::string, std::shared_ptr<PushStream>, PushStreamHeader);

}  // namespace tavo::http
