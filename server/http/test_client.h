#pragma once

// Loopback clients for the tests of the HTTP facility and of its users: plain and TLS HTTP, raw bytes and
// WebSocket, every operation bounded in time so that a fault fails a test instead of hanging it. Only the message
// types are visible here: the sockets, Asio and the TLS and WebSocket layers stay in the compiled bodies, so a
// test that includes this header does not parse them (a test that drives sockets of its own includes
// http/test_io.h).

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavo::http::testing {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

using TestRequest = bhttp::request<bhttp::string_body>;
using TestResponse = bhttp::response<bhttp::string_body>;

// Compiled once for each kind, in test_client.cpp and test_tls_client.cpp.
template <bool Tls>
class BasicTestClient {
 public:
  explicit BasicTestClient(std::uint16_t port, std::chrono::milliseconds timeout = 5s, int receiveBuffer = 0);
  ~BasicTestClient();
  BasicTestClient(const BasicTestClient&) = delete;
  BasicTestClient& operator=(const BasicTestClient&) = delete;

  TestResponse send(TestRequest request);
  TestResponse get(const std::string& target, std::initializer_list<std::pair<std::string, std::string>> fields = {});
  TestResponse request(bhttp::verb method, const std::string& target, std::string body,
                       std::initializer_list<std::pair<std::string, std::string>> fields = {});

  void write(TestRequest& request);
  void writeRaw(const std::string& bytes);

  // nullopt when the server closed or stayed silent (lastError() tells which).
  std::optional<TestResponse> readResponse(bool headOnly = false);

  // Reads raw bytes until `enough` says so, the server closes or the time runs out; returns all read.
  std::string readRawUntil(const std::function<bool(const std::string&)>& enough,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // True when the server ends the connection within the time (rather than leaving it open).
  bool closedByServer(std::chrono::milliseconds timeout);

  const beast::error_code& lastError() const;
  std::string& raw();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

using TestClient = BasicTestClient<false>;
using TlsTestClient = BasicTestClient<true>;
extern template class BasicTestClient<false>;
extern template class BasicTestClient<true>;

// A WebSocket client on loopback; every call bounded in time. Compiled once, in test_web_socket.cpp.
class TestWebSocket {
 public:
  // A `receiveBuffer` above 0 sets the socket's receive buffer (in bytes) before it connects.
  TestWebSocket(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout = 5s,
                int receiveBuffer = 0);
  ~TestWebSocket();
  TestWebSocket(const TestWebSocket&) = delete;
  TestWebSocket& operator=(const TestWebSocket&) = delete;

  // Set when the upgrade was refused (the server's status in upgradeResponse()).
  const beast::error_code& handshakeError() const;
  const bhttp::response<bhttp::string_body>& upgradeResponse() const;

  void send(const std::string& data, bool binary = false);

  // The next message, or nullopt when the connection closed (closeCode() then tells the server's code).
  std::optional<std::pair<std::string, bool>> receive();
  // The same, waiting at most `wait` instead of the client's time-out.
  std::optional<std::pair<std::string, bool>> receive(std::chrono::milliseconds wait);

  void close(std::uint16_t code = 1000);

  int closeCode() const;
  std::string closeReason() const;
  const beast::error_code& error() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// The status the server answers a WebSocket upgrade of `target` with (101 when it was accepted), the request
// carrying `authorization` when it is not empty.
int webSocketUpgradeStatus(std::uint16_t port, const std::string& target, const std::string& authorization = {});

}  // namespace tavo::http::testing
