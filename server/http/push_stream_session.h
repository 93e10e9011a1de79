#pragma once

#include <array>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/connection_registry.h"
#include "http/push_stream.h"
#include "http/server_context.h"
#include "http/stream_kinds.h"

namespace tavo::http {

using PushStreamHeader = boost::beast::http::response<boost::beast::http::empty_body>;

// One connection whose answer is a push stream, from its header on: writes what producers put into the stream,
// everything that waits as one chunk, notices the client going away and ends the stream with its reason. Created
// by startPushStream for the HTTP session that routed the request, which hands its transport over.
template <typename Stream>
class PushStreamSession : public Connection, public std::enable_shared_from_this<PushStreamSession<Stream>> {
 public:
  PushStreamSession(Stream stream, ServerContext& context, std::string remoteAddress,
                    std::shared_ptr<PushStream> pushStream);
  ~PushStreamSession() override;

  // Any thread: writes the header, then the stream's chunks as they come.
  void start(PushStreamHeader header);

  // Connection
  void shutdown() override;
  void detach() override;

 private:
  enum class Phase {
    Header,       // the answer's header is on its way
    Idle,         // all written; waits for the producer
    Writing,      // a chunk is on its way
    WritingMore,  // a chunk is on its way and more waits behind it
    Ending,       // the last chunk is on its way
    Ended,
  };
  using Pending = boost::beast::buffers_suffix<std::vector<boost::asio::const_buffer>>;

  void onHeaderWritten(boost::beast::error_code error);
  // Any thread: has pump() run on the session's thread.
  void schedulePump();
  void pump();
  void write(std::deque<StreamChunk> items, bool last);
  void onWritten(boost::beast::error_code error);
  void watchClient();
  void end(StreamEnd reason);

  Stream stream_;
  const IoExecutor executor_;
  ServerContext& context_;
  const std::string remoteAddress_;
  const bool ownThread_;  // on the stream thread, not on an I/O thread that also serves requests
  std::shared_ptr<PushStream> pushStream_;
  std::uint64_t registryId_ = 0;
  Phase phase_ = Phase::Header;
  std::optional<PushStreamHeader> header_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>> serializer_;
  std::deque<StreamChunk> chunkItems_;  // what the chunk being written is made of
  std::string chunkSize_;               // its size line
  std::optional<Pending> pending_;      // what of it is still to go
  std::array<char, 512> discard_{};
};

// Starts the stream session for a routed request whose answer is `pushStream`. A plain connection moves to the
// server's stream thread, so that an event to many readers never holds up a request; a TLS one stays on its I/O
// thread, where each write takes its turn with the requests.
template <typename Stream>
void startPushStream(Stream stream, ServerContext& context, std::string remoteAddress,
                     std::shared_ptr<PushStream> pushStream, PushStreamHeader header);

extern template class PushStreamSession<PlainStream>;
extern template class PushStreamSession<TlsStream>;

}  // namespace tavo::http
