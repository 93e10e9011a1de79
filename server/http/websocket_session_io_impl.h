#pragma once

// The member definitions of WebSocketSession that read and write frames (messages and the close frame), apart
// from those in websocket_session_impl.h, which open the connection and end it.

#include <boost/beast/core/buffers_to_string.hpp>

#include "http/websocket_session_impl.h"

namespace tavo::http {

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

}  // namespace tavo::http
