// The loopback WebSocket client of the tests, compiled once for all of them (see test_client.cpp).

#include <stdexcept>
#include <utility>

#include "http/test_client.h"
#include "http/test_io.h"

namespace tavo::http::testing {

// Turns Beast's asynchronous WebSocket calls into blocking ones for tests. The handshake, send,
// receive and close of the client each start one operation and then drive this connection's
// io_context on the calling thread until the handler sets `done` or the limit passes. Their
// results meet in the shared `error`, which the next operation overwrites. The free function at
// the end needs none of this: it makes one blocking upgrade attempt and returns the HTTP status.
struct TestWebSocket::Connection {
  explicit Connection(std::chrono::milliseconds timeout) : timeout(timeout), ws(io) {}

  bool run(const bool& done) { return runFor(done, timeout); }
  bool runFor(const bool& done, std::chrono::milliseconds limit) {
    return runUntil(io, done, limit, [this] {
      beast::error_code ignored;
      // Cancelling completes the pending operation with an error, and runUntil then runs the
      // context for up to a second more. That lets the handler finish while the locals it captured
      // by reference still exist.
      ws.next_layer().cancel(ignored);
    });
  }

  std::chrono::milliseconds timeout;
  // Declared before `ws`, which is built on it and must be destroyed first.
  net::io_context io;
  beast::websocket::stream<net::ip::tcp::socket> ws;
  bhttp::response<bhttp::string_body> upgradeResponse;
  beast::error_code error;
};

TestWebSocket::TestWebSocket(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout,
                             int receiveBuffer)
    : connection_(std::make_unique<Connection>(timeout)) {
  auto& c = *connection_;
  auto& socket = c.ws.next_layer();
  if (receiveBuffer > 0) {
    // The socket is opened by hand because the buffer size must be set before connecting, when TCP
    // settles its window scaling. Zero or less keeps the system's default.
    socket.open(net::ip::tcp::v4());
    socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
  }
  // A failed connect throws here, whereas a failed handshake is only stored, for handshakeError()
  // to report.
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  bool done = false;
  c.ws.async_handshake(c.upgradeResponse, "127.0.0.1", target, [&](beast::error_code e) {
    c.error = e;
    done = true;
  });
  // On a time-out the cancelled handler may already have stored its own error; this replaces it,
  // so callers see `timeout`.
  if (!c.run(done)) c.error = beast::error::timeout;
}

TestWebSocket::~TestWebSocket() = default;

// Reads the same field as error(), so ask before the first send, receive or close.
const beast::error_code& TestWebSocket::handshakeError() const {
  return connection_->error;
}

const bhttp::response<bhttp::string_body>& TestWebSocket::upgradeResponse() const {
  return connection_->upgradeResponse;
}

void TestWebSocket::send(const std::string& data, bool binary) {
  auto& c = *connection_;
  c.ws.binary(binary);
  bool done = false;
  c.ws.async_write(net::buffer(data), [&](beast::error_code e, std::size_t) {
    c.error = e;
    done = true;
  });
  if (!c.run(done) || c.error) throw std::runtime_error("WebSocket write failed: " + c.error.message());
}

std::optional<std::pair<std::string, bool>> TestWebSocket::receive() {
  return receive(connection_->timeout);
}

// Empty on a time-out, a failure or the peer's close alike; error() tells them apart. A wait that
// runs out cancels the read instead of leaving it pending.
std::optional<std::pair<std::string, bool>> TestWebSocket::receive(std::chrono::milliseconds wait) {
  auto& c = *connection_;
  beast::flat_buffer buffer;
  bool done = false;
  c.ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
    c.error = e;
    done = true;
  });
  if (!c.runFor(done, wait)) c.error = beast::error::timeout;
  if (c.error) return std::nullopt;
  return std::make_pair(beast::buffers_to_string(buffer.data()), c.ws.got_binary());
}

void TestWebSocket::close(std::uint16_t code) {
  auto& c = *connection_;
  bool done = false;
  // Completes once the peer has answered with its own close frame, or with an error.
  c.ws.async_close(beast::websocket::close_reason(static_cast<beast::websocket::close_code>(code)),
                   [&](beast::error_code e) {
                     c.error = e;
                     done = true;
                   });
  c.run(done);
}

int TestWebSocket::closeCode() const {
  return connection_->ws.reason().code;
}

std::string TestWebSocket::closeReason() const {
  return std::string(connection_->ws.reason().reason.c_str());
}

const beast::error_code& TestWebSocket::error() const {
  return connection_->error;
}

int webSocketUpgradeStatus(std::uint16_t port, const std::string& target, const std::string& authorization) {
  namespace websocket = beast::websocket;
  net::io_context io;
  // A plain socket, as the client above: Beast's time-outs would only bound asynchronous calls anyway.
  websocket::stream<net::ip::tcp::socket> ws(io);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& request) {
    if (!authorization.empty()) request.set(bhttp::field::authorization, authorization);
  }));
  websocket::response_type response;
  beast::error_code error;
  // The error is taken but not looked at: a refused upgrade is an expected outcome here, and its
  // status is in the response. An accepted one gives 101.
  ws.handshake(response, "127.0.0.1", target, error);
  return response.result_int();
}

}  // namespace tavo::http::testing
