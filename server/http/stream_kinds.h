#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <string>
#include <type_traits>

namespace tavo::http {

// The two transports a connection runs on.
using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

template <typename Stream>
inline constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

// "127.0.0.1:53012", or empty when the socket is gone.
template <typename Stream>
std::string remoteAddressOf(Stream& stream) {
  boost::system::error_code error;
  auto endpoint = boost::beast::get_lowest_layer(stream).socket().remote_endpoint(error);
  if (error) return {};
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace tavo::http
