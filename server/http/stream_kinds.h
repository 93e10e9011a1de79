#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <string>
#include <type_traits>

namespace tavo::http {

// Each I/O thread runs an io_context of its own and every connection stays on the one it was accepted for, so a
// connection's handlers never run at the same time without a strand, and the executor is no type-erased one.
using IoExecutor = boost::asio::io_context::executor_type;
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoExecutor>;

// The two transports a connection runs on. Their time limits come from the connection's own deadline timer.
using PlainStream = Socket;
using TlsStream = boost::beast::ssl_stream<Socket>;

template <typename Stream>
inline constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

// "127.0.0.1:53012", or empty when the socket is gone.
template <typename Stream>
std::string remoteAddressOf(Stream& stream) {
  boost::system::error_code error;
  auto endpoint = boost::beast::get_lowest_layer(stream).remote_endpoint(error);
  if (error) return {};
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace tavo::http
