// The loopback WebSocket client of the tests, compiled once for all of them (see test_client.cpp).

#include <utility>

#include "http/test_client.h"

namespace tavo::http::testing {

TestWebSocket::TestWebSocket(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout)
    : timeout_(timeout), ws_(io_) {
  beast::get_lowest_layer(ws_).socket().connect({net::ip::make_address("127.0.0.1"), port});
  bool done = false;
  ws_.async_handshake(upgradeResponse_, "127.0.0.1", target, [&](beast::error_code e) {
    error_ = e;
    done = true;
  });
  if (!run(done)) error_ = beast::error::timeout;
}

TestWebSocket::~TestWebSocket() = default;

void TestWebSocket::send(const std::string& data, bool binary) {
  ws_.binary(binary);
  bool done = false;
  ws_.async_write(net::buffer(data), [&](beast::error_code e, std::size_t) {
    error_ = e;
    done = true;
  });
  if (!run(done) || error_) throw std::runtime_error("WebSocket write failed: " + error_.message());
}

std::optional<std::pair<std::string, bool>> TestWebSocket::receive() {
  beast::flat_buffer buffer;
  bool done = false;
  ws_.async_read(buffer, [&](beast::error_code e, std::size_t) {
    error_ = e;
    done = true;
  });
  if (!run(done)) error_ = beast::error::timeout;
  if (error_) return std::nullopt;
  return std::make_pair(beast::buffers_to_string(buffer.data()), ws_.got_binary());
}

void TestWebSocket::close(std::uint16_t code) {
  bool done = false;
  ws_.async_close(beast::websocket::close_reason(static_cast<beast::websocket::close_code>(code)),
                  [&](beast::error_code e) {
                    error_ = e;
                    done = true;
                  });
  run(done);
}

int TestWebSocket::closeCode() const {
  return ws_.reason().code;
}

std::string TestWebSocket::closeReason() const {
  return std::string(ws_.reason().reason.c_str());
}

bool TestWebSocket::run(const bool& done) {
  return runUntil(io_, done, timeout_, [this] {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().cancel(ignored);
  });
}

}  // namespace tavo::http::testing
