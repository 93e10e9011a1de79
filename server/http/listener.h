#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>
#include <vector>

#include "http/server_context.h"
#include "http/stream_kinds.h"

namespace tavo::http {

// Accepts the connections of one port and starts a plain or TLS HTTP session for each. The port is bound in the
// constructor, so that a taken port shows before anything else starts. Owned by HttpServer.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Throws boost::system::system_error when the endpoint cannot be bound. The port is served on `io`, which runs
  // no connection, so accepting never delays a request; accepted connections go to `connectionIo` in turn.
  Listener(boost::asio::io_context& io, std::vector<boost::asio::io_context*> connectionIo,
           const boost::asio::ip::tcp::endpoint& endpoint, ServerContext& context,
           std::shared_ptr<boost::asio::ssl::context> tls);

  void start();
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  static constexpr int kAcceptsPerWake = 256;

  void accept();
  void onReadable(boost::beast::error_code error);
  void startSession(Socket socket);
  // Failing accepts (out of descriptors) are retried after a pause that doubles up to a second, and logged once
  // when they start and once, with their count, when an accept works again.
  void backOff(const boost::beast::error_code& error);

  std::vector<boost::asio::io_context*> connectionIo_;
  std::size_t nextIo_ = 0;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::chrono::milliseconds pause_{0};
  std::uint64_t failures_ = 0;
  ServerContext& context_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  std::uint16_t port_ = 0;
};

}  // namespace tavo::http
