// The plain loopback client of the tests and the HTTP exchange of both kinds, compiled once for all of them. It
// lives in the HTTP library beside its header; a program that does not use it does not link it.

#include <stdexcept>

#include "http/test_client_impl.h"

namespace tavo::http::testing {

TestClientConnection::TestClientConnection(std::chrono::milliseconds timeout)
    : timeout(timeout), tls(net::ssl::context::tls_client) {
  tls.set_verify_mode(net::ssl::verify_none);
}

TestClientConnection::~TestClientConnection() = default;

void TestClientConnection::connect(std::unique_ptr<ErasedStream> made, std::uint16_t port, int receiveBuffer) {
  stream = std::move(made);
  auto& socket = stream->socket();
  // Opened by hand because an option needs an open socket, and the receive buffer has to be set
  // before the handshake to shape the TCP window offered there.
  socket.open(net::ip::tcp::v4());
  if (receiveBuffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
  socket.connect({net::ip::make_address("127.0.0.1"), port});
}

bool TestClientConnection::runFor(const bool& done, std::chrono::milliseconds limit) {
  // The lambda cancels what is pending on the socket: the handlers hold references to their
  // caller's locals, and an operation left behind could write to them later.
  return runUntil(io, done, limit, [this] {
    beast::error_code ignored;
    stream->socket().cancel(ignored);
  });
}

TestResponse TestClientConnection::send(TestRequest request) {
  request.version(11);
  if (!request.count(bhttp::field::host)) request.set(bhttp::field::host, "127.0.0.1");
  // Derives Content-Length from the body, so the body must be complete by now.
  request.prepare_payload();
  write(request);
  auto response = readResponse(false);
  if (!response) throw std::runtime_error("No answer: " + lastError.message());
  return std::move(*response);
}

void TestClientConnection::write(TestRequest& request) {
  bool done = false;
  bhttp::async_write(*stream, request, [&](beast::error_code e, std::size_t) {
    lastError = e;
    done = true;
  });
  if (!run(done) || lastError) throw std::runtime_error("Write failed: " + lastError.message());
}

void TestClientConnection::writeRaw(const std::string& bytes) {
  bool done = false;
  net::async_write(*stream, net::buffer(bytes), [&](beast::error_code e, std::size_t) {
    lastError = e;
    done = true;
  });
  if (!run(done) || lastError) throw std::runtime_error("Write failed: " + lastError.message());
}

std::optional<TestResponse> TestClientConnection::readResponse(bool headOnly) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // With headOnly the message ends after its header. An answer to HEAD may announce a
  // Content-Length without sending a body, and the parser would otherwise wait for those bytes.
  parser.skip(headOnly);
  bool done = false;
  // Bytes read past this response stay in the member buffer, for the next readResponse or
  // readRawUntil.
  bhttp::async_read(*stream, buffer, parser, [&](beast::error_code e, std::size_t) {
    lastError = e;
    done = true;
  });
  if (!run(done)) lastError = beast::error::timeout;
  if (lastError) return std::nullopt;
  return parser.release();
}

// Bytes accumulate in raw across calls, so `enough` also sees earlier ones and may be satisfied
// without a read.
std::string TestClientConnection::readRawUntil(const std::function<bool(const std::string&)>& enough,
                                               std::optional<std::chrono::milliseconds> timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(this->timeout);
  while (!enough(raw) && std::chrono::steady_clock::now() < deadline) {
    // What an earlier readResponse left over comes first; it precedes anything still on the
    // socket.
    if (buffer.size() > 0) {
      raw += beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      continue;
    }
    char chunk[4096];
    bool done = false;
    std::size_t got = 0;
    stream->async_read_some(net::buffer(chunk), [&](beast::error_code e, std::size_t n) {
      lastError = e;
      got = n;
      done = true;
    });
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: 0.4 ms left becomes 0, and a deadline just passed gives a negative
    // value. Either is raised to 1 ms.
    if (!runFor(done, std::max(left, 1ms))) break;
    // Appended before the error check, so bytes delivered along with an error are kept.
    raw.append(chunk, got);
    if (lastError) break;
  }
  return raw;
}

bool TestClientConnection::closedByServer(std::chrono::milliseconds timeout) {
  // The predicate is never satisfied, so reading goes on until an error or the deadline; data
  // arriving meanwhile lands in raw.
  readRawUntil([](const std::string&) { return false; }, timeout);
  // A TLS peer that drops the connection without a close_notify shows up as stream_truncated.
  return lastError == net::error::eof || lastError == net::error::connection_reset ||
         lastError == net::ssl::error::stream_truncated;
}

void openPlainStream(TestClientConnection& connection, std::uint16_t port, int receiveBuffer) {
  // The stream must be made on the connection's own io, the context that runFor drives.
  connection.connect(std::make_unique<ErasedStreamOf<beast::tcp_stream>>(connection.io), port, receiveBuffer);
}

// Provides the definitions that the header's extern template declaration promises for the plain
// client.
template class BasicTestClient<false>;

}  // namespace tavo::http::testing
