#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>

#include "http/connection_registry.h"
#include "http/server_context.h"
#include "http/stream_kinds.h"
#include "http/websocket_channel.h"

namespace tavo::http {

// One WebSocket connection after its upgrade: reads messages and hands them, one at a time and in order, to the
// endpoint on a worker strand; writes the channel's queued messages; closes on request, overflow or stop.
// Created by the HTTP session that received the upgrade request.
template <typename Stream>
class WebSocketSession : public Connection, public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(Stream stream, ServerContext& context, Request request, Router::WebSocketRoute route);
  ~WebSocketSession() override;

  void start(boost::beast::http::request<boost::beast::http::string_body> upgrade);

  // Connection
  void shutdown() override;
  void detach() override;

 private:
  void onAccept(boost::beast::error_code error);
  void read();
  void onRead(boost::beast::error_code error, std::size_t bytes);
  void pumpSend();
  void onWritten(boost::beast::error_code error, std::size_t bytes);
  void sendClose(std::uint16_t code, std::string reason);
  void reportClose(std::uint16_t code, const std::string& error);
  void abort(const std::string& why);

  boost::beast::websocket::stream<Stream> ws_;
  IoExecutor executor_;
  ServerContext& context_;
  Router::WebSocketRoute route_;
  std::shared_ptr<WebSocketChannel> channel_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> handlerStrand_;
  std::uint64_t registryId_ = 0;
  boost::beast::flat_buffer readBuffer_;
  std::optional<boost::beast::http::request<boost::beast::http::string_body>> upgrade_;
  std::optional<WebSocketMessage> writing_;
  std::optional<WebSocketChannel::CloseRequest> pendingClose_;
  boost::asio::steady_timer closeTimer_;
  std::uint16_t sentCloseCode_ = 0;
  bool opened_ = false;
  bool closeSent_ = false;
  bool closeReported_ = false;
};

extern template class WebSocketSession<PlainStream>;
extern template class WebSocketSession<TlsStream>;

}  // namespace tavo::http
