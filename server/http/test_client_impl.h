#pragma once

// The bodies of the loopback HTTP clients, for the two files that compile them: test_client.cpp the plain one and
// the HTTP exchange of both, test_tls_client.cpp the TLS stream and its handshake. The HTTP reads and writes run
// on a stream behind a virtual interface, so Beast's HTTP code is compiled once for both kinds instead of once
// per stream type.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <memory>
#include <vector>

#include "http/test_client.h"
#include "http/test_io.h"

namespace tavo::http::testing {

// A byte stream whose reads and writes are virtual calls: an AsyncReadStream and AsyncWriteStream for Beast and
// Asio. The buffers go to the stream below as they came (up to the 64 that one system call takes at most).
class ErasedStream {
 public:
  using executor_type = net::any_io_executor;
  using Handler = net::any_completion_handler<void(beast::error_code, std::size_t)>;

  virtual ~ErasedStream() = default;
  virtual executor_type get_executor() = 0;
  virtual net::ip::tcp::socket& socket() = 0;

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& buffers) {
          readSome(gather<net::mutable_buffer>(buffers), Handler(std::move(handler)));
        },
        token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& buffers) {
          writeSome(gather<net::const_buffer>(buffers), Handler(std::move(handler)));
        },
        token, buffers);
  }

 protected:
  virtual void readSome(std::vector<net::mutable_buffer> buffers, Handler handler) = 0;
  virtual void writeSome(std::vector<net::const_buffer> buffers, Handler handler) = 0;

 private:
  template <typename Buffer, typename Buffers>
  static std::vector<Buffer> gather(const Buffers& buffers) {
    std::vector<Buffer> gathered;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
      if (gathered.size() == 64) break;
      gathered.push_back(Buffer(*it));
    }
    return gathered;
  }
};

// `Next` (Beast's TCP or TLS stream) as an ErasedStream.
template <typename Next>
class ErasedStreamOf final : public ErasedStream {
 public:
  template <typename... Args>
  explicit ErasedStreamOf(Args&&... args) : next(std::forward<Args>(args)...) {}

  executor_type get_executor() override { return next.get_executor(); }
  net::ip::tcp::socket& socket() override { return beast::get_lowest_layer(next).socket(); }

  Next next;

 protected:
  void readSome(std::vector<net::mutable_buffer> buffers, Handler handler) override {
    next.async_read_some(buffers, Call{std::move(handler)});
  }
  void writeSome(std::vector<net::const_buffer> buffers, Handler handler) override {
    next.async_write_some(buffers, Call{std::move(handler)});
  }

 private:
  // The handler without its associated executor, which the stream below cannot post to (any_completion_executor
  // lacks the properties it asks for); everything runs on the client's one io_context anyway.
  struct Call {
    Handler handler;
    void operator()(beast::error_code error, std::size_t bytes) { std::move(handler)(error, bytes); }
  };
};

// One client's connection and its HTTP exchange, the same for both kinds; compiled in test_client.cpp.
class TestClientConnection {
 public:
  explicit TestClientConnection(std::chrono::milliseconds timeout);
  ~TestClientConnection();

  // Connects `stream` (made on `io`) to the port.
  void connect(std::unique_ptr<ErasedStream> stream, std::uint16_t port, int receiveBuffer);

  bool run(const bool& done) { return runFor(done, timeout); }
  bool runFor(const bool& done, std::chrono::milliseconds limit);

  TestResponse send(TestRequest request);
  void write(TestRequest& request);
  void writeRaw(const std::string& bytes);
  std::optional<TestResponse> readResponse(bool headOnly);
  std::string readRawUntil(const std::function<bool(const std::string&)>& enough,
                           std::optional<std::chrono::milliseconds> timeout);
  bool closedByServer(std::chrono::milliseconds timeout);

  std::chrono::milliseconds timeout;
  net::io_context io;
  net::ssl::context tls;
  std::unique_ptr<ErasedStream> stream;
  beast::flat_buffer buffer;
  beast::error_code lastError;
  std::string raw;
};

template <bool Tls>
struct BasicTestClient<Tls>::Connection : TestClientConnection {
  using TestClientConnection::TestClientConnection;
};

// Each kind's stream on `connection`, connected and ready for HTTP: in test_client.cpp and test_tls_client.cpp.
void openPlainStream(TestClientConnection& connection, std::uint16_t port, int receiveBuffer);
void openTlsStream(TestClientConnection& connection, std::uint16_t port, int receiveBuffer);

template <bool Tls>
BasicTestClient<Tls>::BasicTestClient(std::uint16_t port, std::chrono::milliseconds timeout, int receiveBuffer)
    : connection_(std::make_unique<Connection>(timeout)) {
  if constexpr (Tls) {
    openTlsStream(*connection_, port, receiveBuffer);
  } else {
    openPlainStream(*connection_, port, receiveBuffer);
  }
}

template <bool Tls>
BasicTestClient<Tls>::~BasicTestClient() = default;

template <bool Tls>
TestResponse BasicTestClient<Tls>::send(TestRequest request) {
  return connection_->send(std::move(request));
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
  connection_->write(request);
}

template <bool Tls>
void BasicTestClient<Tls>::writeRaw(const std::string& bytes) {
  connection_->writeRaw(bytes);
}

template <bool Tls>
std::optional<TestResponse> BasicTestClient<Tls>::readResponse(bool headOnly) {
  return connection_->readResponse(headOnly);
}

template <bool Tls>
std::string BasicTestClient<Tls>::readRawUntil(const std::function<bool(const std::string&)>& enough,
                                               std::optional<std::chrono::milliseconds> timeout) {
  return connection_->readRawUntil(enough, timeout);
}

template <bool Tls>
bool BasicTestClient<Tls>::closedByServer(std::chrono::milliseconds timeout) {
  return connection_->closedByServer(timeout);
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
