#pragma once

// The member definitions of HttpSession, for its two instantiations only: session.cpp (plain) and
// session_tls.cpp (TLS), each a unit of its own because one unit for both takes too long to compile.

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <utility>

#include "http/push_stream_session.h"
#include "http/session.h"
#include "http/websocket_session.h"

namespace tavo::http {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace bhttp = boost::beast::http;

template <typename Stream>
HttpSession<Stream>::HttpSession(Stream stream, ServerContext& context)
    : stream_(std::move(stream)),
      executor_(stream_.get_executor()),
      context_(context),
      remoteAddress_(remoteAddressOf(stream_)),
      timer_(executor_) {}

template <typename Stream>
HttpSession<Stream>::~HttpSession() {
  releaseBody();
  if (registryId_) context_.connections.remove(registryId_);
}

template <typename Stream>
void HttpSession<Stream>::start() {
  registryId_ = context_.connections.add(this->weak_from_this());
  net::dispatch(executor_, [self = this->shared_from_this()] {
    if constexpr (kIsTls<Stream>) {
      self->setDeadline(self->context_.settings.headerTimeout);
      self->stream_.async_handshake(net::ssl::stream_base::server,
                                    beast::bind_front_handler(&HttpSession::onHandshake, self));
    } else {
      self->readRequest();
    }
  });
}

template <typename Stream>
void HttpSession<Stream>::onHandshake(beast::error_code error) {
  if (error) return closeNow();
  readRequest();
}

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

template <typename Stream>
bool HttpSession<Stream>::reserveBody(std::size_t bytes) {
  // Also without a body: a handler may still take from it.
  memory_ = std::make_shared<core::MemoryReservation>(context_.bodyMemory);
  if (memory_->grow(bytes) == core::MemoryReservation::Refusal::kNone) return true;
  memory_.reset();
  return false;
}

template <typename Stream>
void HttpSession<Stream>::releaseBody() {
  // The handler's copy of the request may hold the share a little longer, until its tree is gone too.
  memory_.reset();
}

template <typename Stream>
void HttpSession<Stream>::rejectMalformed(beast::error_code error) {
  // A client that went away or stayed silent gets no answer; a broken or oversized request gets one and the
  // connection ends, since the rest of the byte stream cannot be trusted.
  // (A time-out has closed the socket already.)
  bool parseError = &error.category() == &bhttp::make_error_code(bhttp::error::bad_target).category();
  if (!parseError || error == bhttp::error::end_of_stream || error == bhttp::error::partial_message) {
    return closeNow();
  }
  keepAlive_ = false;
  if (error == bhttp::error::body_limit) return write(Response::text(413, "Request body too large"), false);
  if (error == bhttp::error::header_limit) return write(Response::text(431, "Request header too large"), false);
  TAVO_LOG_DEBUG(context_.logger, "Malformed request from %s: %s", remoteAddress_, error.message());
  write(Response::text(400, "Bad Request"), false);
}

template <typename Stream>
std::optional<Request> HttpSession<Stream>::toRequest(const RequestMessage& message) {
  // HTTP/1.1 asks for exactly one Host; two could make us and a proxy in front disagree on the target.
  auto hosts = message.count(bhttp::field::host);
  if (hosts > 1 || (hosts == 0 && message.version() >= 11)) return std::nullopt;
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  if (!splitTarget(request)) return std::nullopt;
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  request.remoteAddress = remoteAddress_;
  request.secure = kIsTls<Stream>;
  request.memory = memory_;
  return request;
}

template <typename Stream>
void HttpSession<Stream>::dispatchRequest(Request request) {
  auto blocking = context_.router.blockingOf(request);
  if (blocking == Blocking::Never) {
    // Cheaper here than the hop to the worker pool and back.
    auto response = serveRequest(context_, request);
    request.memory.reset();
    releaseBody();
    return write(std::move(response), request.method == "HEAD");
  }
  bool waiting = blocking == Blocking::Long;
  if (waiting && ++context_.waitingRequests > context_.settings.maxWaitingRequests) {
    --context_.waitingRequests;
    request.memory.reset();
    releaseBody();
    context_.logger.warn("Refused a request of %s: too many requests wait on peers at once", remoteAddress_.c_str());
    return write(
        Response::text(503, "Too many waiting requests at once; try again later").withHeader("Retry-After", "1"),
        request.method == "HEAD");
  }
  phase_ = Phase::Handling;
  // A slow handler is no slow client.
  clearDeadline();
  net::post(waiting ? context_.waitingWorkers : context_.workers,
            [self = this->shared_from_this(), request = std::move(request), waiting]() mutable {
              auto response = serveRequest(self->context_, request);
              // Its share is back before the client can send the next request.
              request.memory.reset();
              if (waiting) --self->context_.waitingRequests;
              bool head = request.method == "HEAD";
              net::post(self->executor_, [self, response = std::move(response), head]() mutable {
                self->releaseBody();
                self->write(std::move(response), head);
              });
            });
}

template <typename Stream>
void HttpSession<Stream>::dispatchUpgrade(Request request, RequestMessage message) {
  phase_ = Phase::Handling;
  releaseBody();
  request.memory.reset();  // the WebSocket session keeps the request for its whole life
  clearDeadline();
  net::post(context_.workers,
            [self = this->shared_from_this(), request = std::move(request), message = std::move(message)]() mutable {
              auto decision = self->context_.router.handleUpgrade(request);
              net::post(self->executor_, [self, decision = std::move(decision), request = std::move(request),
                                          message = std::move(message)]() mutable {
                if (auto* refusal = std::get_if<Response>(&decision)) {
                  self->keepAlive_ = false;
                  return self->write(std::move(*refusal), false);
                }
                if (self->phase_ == Phase::Finishing) return self->closeNow();
                auto route = std::get<Router::WebSocketRoute>(std::move(decision));
                auto session = std::make_shared<WebSocketSession<Stream>>(std::move(self->stream_), self->context_,
                                                                          std::move(request), std::move(route));
                session->start(std::move(message));
                self->phase_ = Phase::HandedOver;
              });
            });
}

template <typename Stream>
void HttpSession<Stream>::write(Response response, bool head) {
  if (isDone()) return;
  if (response.stream) return startStream(std::move(response));
  bool finishing = phase_ == Phase::Finishing;
  if (!finishing) phase_ = Phase::Answering;
  bool keepAlive = keepAlive_ && !finishing && !context_.stopping;
  response_.emplace(static_cast<bhttp::status>(response.status), version_);
  for (auto& [name, value] : response.headers) response_->insert(name, value);
  response_->keep_alive(keepAlive);
  bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
  if (head) {
    response_->content_length(response.body.size());
  } else if (!bodyless) {
    response_->body() = std::move(response.body);
    response_->prepare_payload();
  }
  setDeadline(context_.settings.bodyTimeout);
  bhttp::async_write(stream_, *response_,
                     beast::bind_front_handler(&HttpSession::onWritten, this->shared_from_this(), keepAlive));
}

template <typename Stream>
void HttpSession<Stream>::onWritten(bool keepAlive, beast::error_code error, std::size_t) {
  response_.reset();
  if (error) return closeNow();
  if (!keepAlive || phase_ == Phase::Finishing) return closeGracefully();
  readRequest();
}

template <typename Stream>
void HttpSession<Stream>::startStream(Response response) {
  PushStreamHeader header(static_cast<bhttp::status>(response.status), version_);
  for (auto& [name, value] : response.headers) header.insert(name, value);
  // A stream ends its connection: the client reconnects for a new one.
  header.keep_alive(false);
  header.chunked(true);
  clearDeadline();
  phase_ = Phase::HandedOver;
  startPushStream(std::move(stream_), context_, remoteAddress_, std::move(response.stream), std::move(header));
}

template <typename Stream>
void HttpSession<Stream>::setDeadline(std::chrono::milliseconds timeout) {
  deadline_ = std::chrono::steady_clock::now() + timeout;
  // A timer waiting for an earlier moment wakes, finds the deadline later and waits again.
  if (deadline_ < armedFor_) armTimer(deadline_);
}

template <typename Stream>
void HttpSession<Stream>::clearDeadline() {
  deadline_ = std::chrono::steady_clock::time_point::max();
}

template <typename Stream>
void HttpSession<Stream>::armTimer(std::chrono::steady_clock::time_point at) {
  armedFor_ = at;
  timer_.expires_at(at);
  // Weak: a waiting timer must not keep a finished connection alive until its deadline.
  timer_.async_wait([weak = this->weak_from_this()](beast::error_code error) {
    if (auto self = weak.lock()) self->onTimer(error);
  });
}

template <typename Stream>
void HttpSession<Stream>::onTimer(beast::error_code error) {
  if (error == net::error::operation_aborted) return;  // re-armed for an earlier deadline
  armedFor_ = std::chrono::steady_clock::time_point::max();
  if (deadline_ == std::chrono::steady_clock::time_point::max()) return;
  if (std::chrono::steady_clock::now() < deadline_) return armTimer(deadline_);
  // Closing ends the pending read or write, whose handler then finishes the connection.
  deadline_ = std::chrono::steady_clock::time_point::max();
  beast::error_code ignored;
  beast::get_lowest_layer(stream_).close(ignored);
}

template <typename Stream>
void HttpSession<Stream>::closeGracefully() {
  if (isDone()) return;
  if (context_.stopping) return closeNow();
  phase_ = Phase::Closing;
  if constexpr (kIsTls<Stream>) {
    setDeadline(std::chrono::seconds(1));
    stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).close(ignored);
    });
  } else {
    // Half-close, then read until the client closes too: closing with unread bytes would reset the connection and
    // could destroy the answer before the client read it (a 413 sent while the body still arrives).
    beast::error_code ignored;
    stream_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    setDeadline(std::chrono::seconds(1));
    drainBeforeClose();
  }
}

template <typename Stream>
void HttpSession<Stream>::drainBeforeClose() {
  stream_.async_read_some(net::buffer(discard_), [self = this->shared_from_this()](beast::error_code e, std::size_t) {
    if (!e) return self->drainBeforeClose();
    beast::error_code ignored;
    beast::get_lowest_layer(self->stream_).close(ignored);
  });
}

template <typename Stream>
void HttpSession<Stream>::closeNow() {
  phase_ = Phase::Closed;
  clearDeadline();
  beast::error_code ignored;
  beast::get_lowest_layer(stream_).close(ignored);
}

template <typename Stream>
void HttpSession<Stream>::shutdown() {
  net::post(executor_, [self = this->shared_from_this()] {
    switch (self->phase_) {
      case Phase::Reading:
        return self->closeNow();
      case Phase::Handling:
      case Phase::Answering:
        // A running handler still gets its answer written.
        self->phase_ = Phase::Finishing;
        return;
      case Phase::Finishing:
      case Phase::HandedOver:
      case Phase::Closing:
      case Phase::Closed:
        return;
    }
  });
}

template <typename Stream>
void HttpSession<Stream>::detach() {
  // Nothing is handed to producers here: a stream's or WebSocket's own session holds that.
}

}  // namespace tavo::http
