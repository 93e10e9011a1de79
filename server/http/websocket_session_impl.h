#pragma once

// The member definitions of WebSocketSession that end the connection and report it open, for its two
// instantiations only. The plain one (websocket_session.cpp) instantiates these, those of
// websocket_session_io_impl.h, which read and write frames, and start() (websocket_session_accept_impl.h) in one
// unit; the TLS one, whose Beast operations are too much for one unit, instantiates the class from the first two
// (websocket_session_tls_io.cpp) and start(), whose handshake alone is the largest part, on its own
// (websocket_session_tls.cpp).

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "http/websocket_session.h"

namespace tavo::http {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {
template <typename F>
void invokeEndpoint(const core::Logger& logger, const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    logger.error("WebSocket %s handler failed: %s", what, error.what());
  } catch (...) {
    logger.error("WebSocket %s handler failed", what);
  }
}
}  // namespace

template <typename Stream>
WebSocketSession<Stream>::WebSocketSession(Stream stream, ServerContext& context, Request request,
                                           Router::WebSocketRoute route)
    : ws_(std::move(stream)),
      executor_(ws_.get_executor()),
      context_(context),
      route_(std::move(route)),
      channel_(std::make_shared<WebSocketChannel>(
          context.nextWebSocketId++, std::move(request), route_.queue,
          [workers = context.workers](std::function<void()> task) { net::post(workers, std::move(task)); })),
      handlerStrand_(net::make_strand(context.workers)),
      closeTimer_(executor_) {}

template <typename Stream>
WebSocketSession<Stream>::~WebSocketSession() {
  channel_->queue().detach();
  if (registryId_) context_.connections.remove(registryId_);
}

template <typename Stream>
void WebSocketSession<Stream>::onAccept(beast::error_code error) {
  upgrade_.reset();
  if (error) {
    TAVO_LOG_DEBUG(context_.logger, "WebSocket upgrade of %s failed: %s", channel_->request().path, error.message());
    return;
  }
  opened_ = true;
  std::weak_ptr<WebSocketSession> weak = this->shared_from_this();
  auto executor = executor_;
  channel_->queue().attach([weak, executor] {
    if (auto session = weak.lock()) net::post(executor, [session] { session->pumpSend(); });
  });
  net::post(handlerStrand_, [self = this->shared_from_this()] {
    invokeEndpoint(self->context_.logger, "open", [&] { self->route_.handler->onOpen(self->channel_); });
  });
  read();
}

template <typename Stream>
void WebSocketSession<Stream>::abort(const std::string& why) {
  reportClose(close_code::kAbnormal, why);
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).close(ignored);
}

template <typename Stream>
void WebSocketSession<Stream>::reportClose(std::uint16_t code, const std::string& error) {
  channel_->queue().detach();
  closeTimer_.cancel();
  if (closeReported_ || !opened_) return;
  closeReported_ = true;
  net::post(handlerStrand_, [self = this->shared_from_this(), code, error] {
    if (!error.empty()) {
      invokeEndpoint(self->context_.logger, "error", [&] { self->route_.handler->onError(self->channel_, error); });
    }
    invokeEndpoint(self->context_.logger, "close", [&] { self->route_.handler->onClose(self->channel_, code); });
  });
}

template <typename Stream>
void WebSocketSession<Stream>::shutdown() {
  net::post(executor_, [self = this->shared_from_this()] {
    if (!self->opened_) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).close(ignored);
      return;
    }
    self->sendClose(close_code::kGoingAway, "Server stopping");
  });
}

template <typename Stream>
void WebSocketSession<Stream>::detach() {
  reportClose(close_code::kGoingAway, {});
}

}  // namespace tavo::http
