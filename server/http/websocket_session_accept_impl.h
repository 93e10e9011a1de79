/*
 * Registers the session, sets its time and size limits and begins the asynchronous handshake,
 * which ends in onAccept.
 */
#pragma once

// WebSocketSession::start, the upgrade's handshake: see websocket_session_impl.h.

#include <boost/beast/core/bind_handler.hpp>

#include "http/websocket_session.h"

namespace tavo::http {

template <typename Stream>
void WebSocketSession<Stream>::start(boost::beast::http::request<boost::beast::http::string_body> upgrade) {
  // The destructor removes this id again, and takes zero to mean the session was never registered.
  registryId_ = context_.connections.add(this->weak_from_this());
  boost::beast::websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = context_.settings.headerTimeout;
  timeouts.idle_timeout = context_.settings.webSocketIdleTimeout;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(context_.settings.maxBodyBytes);
  // The accept works on this request by reference, so it stays in a member until onAccept resets
  // it.
  upgrade_ = std::move(upgrade);
  ws_.async_accept(*upgrade_, boost::beast::bind_front_handler(&WebSocketSession::onAccept, this->shared_from_this()));
}

}  // namespace tavo::http
