#pragma once

#include <array>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/connection_registry.h"
#include "http/push_stream.h"
#include "http/server_context.h"
#include "http/stream_kinds.h"

namespace tavo::http {

// One HTTP/1.1 connection, plain or TLS: reads requests one at a time within the size and time bounds, hands each
// to the worker pool and writes the answer on its I/O thread, keeps the connection alive between requests, and
// hands push-stream answers and WebSocket upgrades to a session of their own. Created by the listener.
template <typename Stream>
class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, ServerContext& context);
  ~HttpSession() override;

  void start();

  // Connection
  void shutdown() override;
  void detach() override;

 private:
  enum class Phase {
    Reading,     // TLS set-up, the wait for a request, its header and body
    Handling,    // a handler runs for the request
    Answering,   // the answer is on its way
    Finishing,   // the server stops: the request in hand is handled and answered, then the connection closes
    HandedOver,  // a push stream or WebSocket session has the transport now
    Closing,     // half-closed (TLS: shutting down), waiting for the client to close too
    Closed,
  };
  // Closing, closed or handed over: nothing of this session touches the transport any more.
  bool isDone() const { return phase_ >= Phase::HandedOver; }

  using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;

  void onHandshake(boost::beast::error_code error);
  void readRequest();
  void onFirstBytes(boost::beast::error_code error, std::size_t bytes);
  void readHeader();
  void onHeader(boost::beast::error_code error, std::size_t bytes);
  void readBody();
  void onBody(boost::beast::error_code error, std::size_t bytes);
  void rejectMalformed(boost::beast::error_code error);
  // Claims the body's share of the server-wide bound (its length, or the most a chunked body may grow to).
  bool reserveBody(std::size_t bytes);
  void releaseBody();
  std::optional<Request> toRequest(const RequestMessage& message);
  void dispatchRequest(Request request);
  void dispatchUpgrade(Request request, RequestMessage message);
  void write(Response response, bool head);
  void onWritten(bool keepAlive, boost::beast::error_code error, std::size_t bytes);
  // Hands the connection to a push stream session, which writes the header and the stream.
  void startStream(Response response);
  // Every phase (TLS setup, idle wait, header, body, answer) gets a deadline; past it the socket closes, which
  // ends the pending operation. One timer serves them all and is only re-armed for a deadline earlier than the
  // one it waits for, so a request normally costs no timer operation at all.
  void setDeadline(std::chrono::milliseconds timeout);
  void clearDeadline();
  void armTimer(std::chrono::steady_clock::time_point at);
  void onTimer(boost::beast::error_code error);
  void closeGracefully();
  void drainBeforeClose();
  void closeNow();

  Stream stream_;
  IoExecutor executor_;  // kept apart: the stream moves to a WebSocket session on upgrade
  ServerContext& context_;
  std::string remoteAddress_;  // looked up once: every request and log line of the connection names it
  boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                    IoExecutor>
      timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point armedFor_ = std::chrono::steady_clock::time_point::max();  // max: idle
  std::uint64_t registryId_ = 0;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
  std::array<char, 512> discard_{};
  unsigned version_ = 11;
  bool keepAlive_ = true;                            // the current request's
  std::shared_ptr<core::MemoryReservation> memory_;  // the current request's share of the body bound
  Phase phase_ = Phase::Reading;
};

extern template class HttpSession<PlainStream>;
extern template class HttpSession<TlsStream>;

}  // namespace tavo::http
