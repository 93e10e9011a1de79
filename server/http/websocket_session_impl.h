#pragma once

// The member definitions of WebSocketSession, for its two instantiations only: websocket_session.cpp (plain) and
// websocket_session_tls.cpp (TLS), each a unit of its own because one unit for both takes too long to compile.

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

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
void WebSocketSession<Stream>::start(beast::http::request<beast::http::string_body> upgrade) {
  registryId_ = context_.connections.add(this->weak_from_this());
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = context_.settings.headerTimeout;
  timeouts.idle_timeout = context_.settings.webSocketIdleTimeout;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(context_.settings.maxBodyBytes);
  upgrade_ = std::move(upgrade);
  ws_.async_accept(*upgrade_, beast::bind_front_handler(&WebSocketSession::onAccept, this->shared_from_this()));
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
void WebSocketSession<Stream>::read() {
  if (closeReported_) return;
  ws_.async_read(readBuffer_, beast::bind_front_handler(&WebSocketSession::onRead, this->shared_from_this()));
}

template <typename Stream>
void WebSocketSession<Stream>::onRead(beast::error_code error, std::size_t) {
  if (error) {
    bool orderly = error == websocket::error::closed || (closeSent_ && error == net::error::operation_aborted);
    std::uint16_t code = close_code::kAbnormal;
    if (orderly) code = ws_.reason().code ? static_cast<std::uint16_t>(ws_.reason().code) : sentCloseCode_;
    bool quiet = orderly || error == net::error::operation_aborted || error == beast::error::timeout;
    reportClose(code, quiet ? std::string() : error.message());
    return;
  }
  WebSocketMessage message{ws_.got_binary(), beast::buffers_to_string(readBuffer_.data())};
  readBuffer_.consume(readBuffer_.size());
  // The next read waits until the endpoint has taken this message, so a flooding client is slowed down, not
  // buffered without bound.
  net::post(handlerStrand_, [self = this->shared_from_this(), message = std::move(message)] {
    invokeEndpoint(self->context_.logger, "message", [&] { self->route_.handler->onMessage(self->channel_, message); });
    net::post(self->executor_, [self] { self->read(); });
  });
}

template <typename Stream>
void WebSocketSession<Stream>::pumpSend() {
  if (writing_ || closeSent_) return;
  auto next = channel_->queue().takeOne();
  if (next.overflowed) {
    context_.logger.info("WebSocket %s closed: the client fell %zu messages behind", channel_->request().path.c_str(),
                         route_.queue.capacity);
    // A polite close would queue behind the writes that this client does not take: cut it off.
    return abort("Send queue overflow");
  }
  if (next.item) {
    writing_ = std::move(next.item);
    ws_.binary(writing_->binary);
    ws_.async_write(net::buffer(writing_->data),
                    beast::bind_front_handler(&WebSocketSession::onWritten, this->shared_from_this()));
    return;
  }
  if (next.closeRequested) {
    auto request = channel_->closeRequest().value_or(WebSocketChannel::CloseRequest{});
    sendClose(request.code, request.reason);
  }
}

template <typename Stream>
void WebSocketSession<Stream>::onWritten(beast::error_code error, std::size_t) {
  if (writing_ && writing_->completion) {
    if (error) {
      writing_->completion->fail(error.message());
    } else {
      writing_->completion->finish(true);
    }
  }
  writing_.reset();
  if (error) return;  // the pending read reports the broken connection
  if (pendingClose_) {
    auto close = std::move(*pendingClose_);
    pendingClose_.reset();
    return sendClose(close.code, std::move(close.reason));
  }
  pumpSend();
}

template <typename Stream>
void WebSocketSession<Stream>::sendClose(std::uint16_t code, std::string reason) {
  if (closeSent_) return;
  if (!pendingClose_ && !closeReported_) {
    // A peer that neither takes the last write nor answers the close frame is cut off after this time.
    closeTimer_.expires_after(context_.settings.headerTimeout);
    closeTimer_.async_wait([self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->abort({});
    });
  }
  if (writing_) {
    if (!pendingClose_) pendingClose_ = WebSocketChannel::CloseRequest{code, std::move(reason)};
    return;
  }
  closeSent_ = true;
  sentCloseCode_ = code;
  channel_->queue().detach();
  // The read still pending completes with the peer's answer to this close frame.
  ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                  [self = this->shared_from_this(), code](beast::error_code error) {
                    if (!error) self->reportClose(self->ws_.reason().code ? self->ws_.reason().code : code, {});
                  });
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
