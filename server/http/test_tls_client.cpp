// The TLS loopback client of the tests: its stream and handshake, compiled once for all of them (the HTTP
// exchange is in test_client.cpp).

#include <stdexcept>

#include "http/test_client_impl.h"

namespace tavo::http::testing {

void openTlsStream(TestClientConnection& connection, std::uint16_t port, int receiveBuffer) {
  auto& c = connection;
  auto made = std::make_unique<ErasedStreamOf<beast::ssl_stream<beast::tcp_stream>>>(c.io, c.tls);
  auto& tls = made->next;
  c.connect(std::move(made), port, receiveBuffer);
  beast::error_code error;
  bool done = false;
  tls.async_handshake(net::ssl::stream_base::client, [&](beast::error_code e) {
    error = e;
    done = true;
  });
  if (!c.run(done) || error) throw std::runtime_error("TLS handshake failed: " + error.message());
}

template class BasicTestClient<true>;

}  // namespace tavo::http::testing
