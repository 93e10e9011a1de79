#pragma once

// The member definitions of HttpSession that read a request (its first bytes, header and body), apart from
// the rest in session_impl.h.

#include "http/session_impl.h"

namespace tavo::http {

template <typename Stream>
void HttpSession<Stream>::readRequest() {
  if (phase_ == Phase::Finishing) return closeGracefully();
  phase_ = Phase::Reading;
  if (buffer_.size() > 0) return readHeader();
  // The idle wait ends with the first byte; from there the header has its own, shorter time.
  setDeadline(context_.settings.idleTimeout);
  stream_.async_read_some(buffer_.prepare(4096),
                          beast::bind_front_handler(&HttpSession::onFirstBytes, this->shared_from_this()));
}

template <typename Stream>
void HttpSession<Stream>::onFirstBytes(beast::error_code error, std::size_t bytes) {
  if (error) return closeNow();
  buffer_.commit(bytes);
  readHeader();
}

template <typename Stream>
void HttpSession<Stream>::readHeader() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.settings.maxHeaderBytes));
  parser_->body_limit(context_.settings.maxBodyBytes);
  setDeadline(context_.settings.headerTimeout);
  // A whole header waiting in the buffer (the common case: it came with the first bytes) is parsed here; the
  // asynchronous read would find the same bytes and only add a round through the scheduler.
  beast::error_code error;
  buffer_.consume(parser_->put(buffer_.data(), error));
  if (error != bhttp::error::need_more) return onHeader(error, 0);
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&HttpSession::onHeader, this->shared_from_this()));
}

template <typename Stream>
void HttpSession<Stream>::onHeader(beast::error_code error, std::size_t) {
  if (error) return rejectMalformed(error);
  auto& header = parser_->get();
  version_ = header.version();
  keepAlive_ = header.keep_alive();
  auto length = parser_->content_length();
  auto limit = context_.settings.maxBodyBytes;
  if (!reserveBody(length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit))
                          : (parser_->chunked() ? limit : 0))) {
    keepAlive_ = false;
    context_.logger.warn("Refused a request of %s: the bodies in flight reach their bound", remoteAddress_.c_str());
    return write(Response::text(503, "Too many request bodies at once; try again later"), false);
  }
  if (!parser_->is_done() && boost::algorithm::iequals(header[bhttp::field::expect], "100-continue")) {
    // The client waits for this before it sends the body.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(stream_, net::buffer(kContinue), [self = this->shared_from_this()](beast::error_code e, auto) {
      if (e) return self->closeNow();
      self->readBody();
    });
    return;
  }
  readBody();
}

template <typename Stream>
void HttpSession<Stream>::readBody() {
  setDeadline(context_.settings.bodyTimeout);
  if (parser_->is_done()) return onBody({}, 0);  // nothing follows the header
  bhttp::async_read(stream_, buffer_, *parser_,
                    beast::bind_front_handler(&HttpSession::onBody, this->shared_from_this()));
}

template <typename Stream>
void HttpSession<Stream>::onBody(beast::error_code error, std::size_t) {
  if (error) return rejectMalformed(error);
  auto message = parser_->release();
  parser_.reset();
  auto request = toRequest(message);
  if (!request) {
    keepAlive_ = false;
    return write(Response::text(400, "Bad Request"), false);
  }
  if (beast::websocket::is_upgrade(message)) {
    request->upgrade = true;
    return dispatchUpgrade(std::move(*request), std::move(message));
  }
  dispatchRequest(std::move(*request));
}

}  // namespace tavo::http
