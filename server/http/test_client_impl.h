#pragma once

// The bodies of the loopback HTTP clients, for the two files that compile them: test_client.cpp the plain one,
// test_tls_client.cpp the TLS one. Each kind costs many seconds to compile, so they are apart and each once.

#include <stdexcept>
#include <type_traits>

#include "http/test_client.h"
#include "http/test_io.h"

namespace tavo::http::testing {

template <bool Tls>
struct BasicTestClient<Tls>::Connection {
  using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  explicit Connection(std::chrono::milliseconds timeout) : timeout(timeout), tls(net::ssl::context::tls_client) {}

  bool run(const bool& done) { return runFor(done, timeout); }
  bool runFor(const bool& done, std::chrono::milliseconds limit) {
    return runUntil(io, done, limit, [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(*stream).socket().cancel(ignored);
    });
  }

  std::chrono::milliseconds timeout;
  net::io_context io;
  net::ssl::context tls;
  std::optional<Stream> stream;
  beast::flat_buffer buffer;
  beast::error_code lastError;
  std::string raw;
};

template <bool Tls>
BasicTestClient<Tls>::BasicTestClient(std::uint16_t port, std::chrono::milliseconds timeout, int receiveBuffer)
    : connection_(std::make_unique<Connection>(timeout)) {
  auto& c = *connection_;
  c.tls.set_verify_mode(net::ssl::verify_none);
  if constexpr (Tls) {
    c.stream.emplace(c.io, c.tls);
  } else {
    c.stream.emplace(c.io);
  }
  auto& socket = beast::get_lowest_layer(*c.stream).socket();
  socket.open(net::ip::tcp::v4());
  if (receiveBuffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  if constexpr (Tls) {
    beast::error_code error;
    bool done = false;
    c.stream->async_handshake(net::ssl::stream_base::client, [&](beast::error_code e) {
      error = e;
      done = true;
    });
    if (!c.run(done) || error) throw std::runtime_error("TLS handshake failed: " + error.message());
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
  if (!response) throw std::runtime_error("No answer: " + connection_->lastError.message());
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
void BasicTestClient<Tls>::write(TestRequest& request) {
  auto& c = *connection_;
  bool done = false;
  bhttp::async_write(*c.stream, request, [&](beast::error_code e, std::size_t) {
    c.lastError = e;
    done = true;
  });
  if (!c.run(done) || c.lastError) throw std::runtime_error("Write failed: " + c.lastError.message());
}

template <bool Tls>
void BasicTestClient<Tls>::writeRaw(const std::string& bytes) {
  auto& c = *connection_;
  bool done = false;
  net::async_write(*c.stream, net::buffer(bytes), [&](beast::error_code e, std::size_t) {
    c.lastError = e;
    done = true;
  });
  if (!c.run(done) || c.lastError) throw std::runtime_error("Write failed: " + c.lastError.message());
}

template <bool Tls>
std::optional<TestResponse> BasicTestClient<Tls>::readResponse(bool headOnly) {
  auto& c = *connection_;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.skip(headOnly);
  bool done = false;
  bhttp::async_read(*c.stream, c.buffer, parser, [&](beast::error_code e, std::size_t) {
    c.lastError = e;
    done = true;
  });
  if (!c.run(done)) c.lastError = beast::error::timeout;
  if (c.lastError) return std::nullopt;
  return parser.release();
}

template <bool Tls>
std::string BasicTestClient<Tls>::readRawUntil(const std::function<bool(const std::string&)>& enough,
                                               std::optional<std::chrono::milliseconds> timeout) {
  auto& c = *connection_;
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(c.timeout);
  while (!enough(c.raw) && std::chrono::steady_clock::now() < deadline) {
    if (c.buffer.size() > 0) {
      c.raw += beast::buffers_to_string(c.buffer.data());
      c.buffer.consume(c.buffer.size());
      continue;
    }
    char chunk[4096];
    bool done = false;
    std::size_t got = 0;
    c.stream->async_read_some(net::buffer(chunk), [&](beast::error_code e, std::size_t n) {
      c.lastError = e;
      got = n;
      done = true;
    });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!c.runFor(done, std::max(left, 1ms))) break;
    c.raw.append(chunk, got);
    if (c.lastError) break;
  }
  return c.raw;
}

template <bool Tls>
bool BasicTestClient<Tls>::closedByServer(std::chrono::milliseconds timeout) {
  readRawUntil([](const std::string&) { return false; }, timeout);
  const auto& error = connection_->lastError;
  return error == net::error::eof || error == net::error::connection_reset ||
         error == net::ssl::error::stream_truncated;
}

template <bool Tls>
const beast::error_code& BasicTestClient<Tls>::lastError() const {
  return connection_->lastError;
}

template <bool Tls>
std::string& BasicTestClient<Tls>::raw() {
  return connection_->raw;
}

}  // namespace tavo::http::testing
