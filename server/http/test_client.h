#pragma once

// Loopback clients for the tests of the HTTP facility and of its users: plain and TLS HTTP, raw bytes and
// WebSocket, every operation bounded in time so that a fault fails a test instead of hanging it.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tavo::http::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

using TestRequest = bhttp::request<bhttp::string_body>;
using TestResponse = bhttp::response<bhttp::string_body>;

// Runs the io_context until `done` or the time runs out; then cancels what is pending. True when done in time.
inline bool runUntil(net::io_context& io, const bool& done, std::chrono::milliseconds timeout,
                     const std::function<void()>& cancel) {
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    io.run_one_for(deadline - std::chrono::steady_clock::now());
  }
  if (done) return true;
  cancel();
  io.restart();
  io.run_for(1s);
  return false;
}

template <bool Tls>
class BasicTestClient {
 public:
  using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  explicit BasicTestClient(std::uint16_t port, std::chrono::milliseconds timeout = 5s, int receiveBuffer = 0);
  ~BasicTestClient();

  Stream& stream() { return *stream_; }
  net::io_context& io() { return io_; }

  TestResponse send(TestRequest request);
  TestResponse get(const std::string& target, std::initializer_list<std::pair<std::string, std::string>> fields = {});
  TestResponse request(bhttp::verb method, const std::string& target, std::string body,
                       std::initializer_list<std::pair<std::string, std::string>> fields = {});

  template <typename Message>
  void write(Message& message);
  void writeRaw(const std::string& bytes);

  // nullopt when the server closed or stayed silent (lastError() tells which).
  std::optional<TestResponse> readResponse(bool headOnly = false);

  // Reads raw bytes until `enough` says so, the server closes or the time runs out; returns all read.
  std::string readRawUntil(const std::function<bool(const std::string&)>& enough,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // True when the server ends the connection within the time (rather than leaving it open).
  bool closedByServer(std::chrono::milliseconds timeout);

  const beast::error_code& lastError() const { return lastError_; }
  std::string& raw() { return raw_; }

 private:
  bool run(const bool& done) { return runFor(done, timeout_); }
  bool runFor(const bool& done, std::chrono::milliseconds timeout);

  std::chrono::milliseconds timeout_;
  net::io_context io_;
  net::ssl::context tls_;
  std::optional<Stream> stream_;
  beast::flat_buffer buffer_;
  beast::error_code lastError_;
  std::string raw_;
};

// The bodies stay out of the class, so that they are not inline and the extern template below keeps every user
// of the plain client from compiling them again.
template <bool Tls>
BasicTestClient<Tls>::BasicTestClient(std::uint16_t port, std::chrono::milliseconds timeout, int receiveBuffer)
    : timeout_(timeout), tls_(net::ssl::context::tls_client) {
  tls_.set_verify_mode(net::ssl::verify_none);
  if constexpr (Tls) {
    stream_.emplace(io_, tls_);
  } else {
    stream_.emplace(io_);
  }
  auto& socket = beast::get_lowest_layer(*stream_).socket();
  socket.open(net::ip::tcp::v4());
  if (receiveBuffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  if constexpr (Tls) {
    beast::error_code error;
    bool done = false;
    stream_->async_handshake(net::ssl::stream_base::client, [&](beast::error_code e) {
      error = e;
      done = true;
    });
    if (!run(done) || error) throw std::runtime_error("TLS handshake failed: " + error.message());
  }
}

template <bool Tls>
BasicTestClient<Tls>::~BasicTestClient() = default;

template <bool Tls>
TestResponse BasicTestClient<Tls>::send(TestRequest request) {
  request.version(11);
  if (!request.count(bhttp::field::host)) request.set(bhttp::field::host, "127.0.0.1");
  request.prepare_payload();
  write(request);
  auto response = readResponse();
  if (!response) throw std::runtime_error("No answer: " + lastError_.message());
  return std::move(*response);
}

template <bool Tls>
TestResponse BasicTestClient<Tls>::get(const std::string& target,
                                       std::initializer_list<std::pair<std::string, std::string>> fields) {
  TestRequest request{bhttp::verb::get, target, 11};
  for (const auto& [name, value] : fields) request.set(name, value);
  return send(std::move(request));
}

template <bool Tls>
TestResponse BasicTestClient<Tls>::request(bhttp::verb method, const std::string& target, std::string body,
                                           std::initializer_list<std::pair<std::string, std::string>> fields) {
  TestRequest request{method, target, 11};
  for (const auto& [name, value] : fields) request.set(name, value);
  request.body() = std::move(body);
  return send(std::move(request));
}

template <bool Tls>
template <typename Message>
void BasicTestClient<Tls>::write(Message& message) {
  bool done = false;
  bhttp::async_write(*stream_, message, [&](beast::error_code e, std::size_t) {
    lastError_ = e;
    done = true;
  });
  if (!run(done) || lastError_) throw std::runtime_error("Write failed: " + lastError_.message());
}

template <bool Tls>
void BasicTestClient<Tls>::writeRaw(const std::string& bytes) {
  bool done = false;
  net::async_write(*stream_, net::buffer(bytes), [&](beast::error_code e, std::size_t) {
    lastError_ = e;
    done = true;
  });
  if (!run(done) || lastError_) throw std::runtime_error("Write failed: " + lastError_.message());
}

template <bool Tls>
std::optional<TestResponse> BasicTestClient<Tls>::readResponse(bool headOnly) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.skip(headOnly);
  bool done = false;
  bhttp::async_read(*stream_, buffer_, parser, [&](beast::error_code e, std::size_t) {
    lastError_ = e;
    done = true;
  });
  if (!run(done)) lastError_ = beast::error::timeout;
  if (lastError_) return std::nullopt;
  return parser.release();
}

template <bool Tls>
std::string BasicTestClient<Tls>::readRawUntil(const std::function<bool(const std::string&)>& enough,
                                               std::optional<std::chrono::milliseconds> timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(timeout_);
  while (!enough(raw_) && std::chrono::steady_clock::now() < deadline) {
    if (buffer_.size() > 0) {
      raw_ += beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      continue;
    }
    char chunk[4096];
    bool done = false;
    std::size_t got = 0;
    stream_->async_read_some(net::buffer(chunk), [&](beast::error_code e, std::size_t n) {
      lastError_ = e;
      got = n;
      done = true;
    });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!runFor(done, std::max(left, 1ms))) break;
    raw_.append(chunk, got);
    if (lastError_) break;
  }
  return raw_;
}

template <bool Tls>
bool BasicTestClient<Tls>::closedByServer(std::chrono::milliseconds timeout) {
  readRawUntil([](const std::string&) { return false; }, timeout);
  return lastError_ == net::error::eof || lastError_ == net::error::connection_reset ||
         lastError_ == net::ssl::error::stream_truncated;
}

template <bool Tls>
bool BasicTestClient<Tls>::runFor(const bool& done, std::chrono::milliseconds timeout) {
  return runUntil(io_, done, timeout, [this] {
    beast::error_code ignored;
    beast::get_lowest_layer(*stream_).socket().cancel(ignored);
  });
}

using TestClient = BasicTestClient<false>;
// The plain client is compiled once, in test_client.cpp: its requests and reads cost each test that uses it
// many seconds of compile time. The TLS client, used by few, is compiled where it is used.
extern template class BasicTestClient<false>;
extern template void BasicTestClient<false>::write(TestRequest&);
using TlsTestClient = BasicTestClient<true>;

// A WebSocket client on loopback; every call bounded in time. Compiled once, in test_web_socket.cpp.
class TestWebSocket {
 public:
  TestWebSocket(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout = 5s);
  ~TestWebSocket();

  // Set when the upgrade was refused (the server's status in upgradeResponse()).
  const beast::error_code& handshakeError() const { return error_; }
  const bhttp::response<bhttp::string_body>& upgradeResponse() const { return upgradeResponse_; }

  void send(const std::string& data, bool binary = false);

  // The next message, or nullopt when the connection closed (closeCode() then tells the server's code).
  std::optional<std::pair<std::string, bool>> receive();

  void close(std::uint16_t code = 1000);

  int closeCode() const;
  std::string closeReason() const;
  const beast::error_code& error() const { return error_; }

 private:
  bool run(const bool& done);

  std::chrono::milliseconds timeout_;
  net::io_context io_;
  beast::websocket::stream<beast::tcp_stream> ws_;
  bhttp::response<bhttp::string_body> upgradeResponse_;
  beast::error_code error_;
};

}  // namespace tavo::http::testing
