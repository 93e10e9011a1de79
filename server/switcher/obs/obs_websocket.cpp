/*
 * Opens the connection to OBS in stages. connect() checks the settings, closes an earlier socket,
 * publishes the new session in current_ under the mutex and posts open() to the I/O context.
 * open() then chains lookup, TCP connect and WebSocket handshake, and a failure at one of these
 * steps ends the attempt through the shared fail handler. After the handshake it starts the read
 * loop and the write queue. The returned future is still pending then, as it completes when OBS
 * has identified the client.
 */
#include "switcher/obs/obs_websocket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <string>

#include "switcher/obs/obs_websocket_session.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::obs {
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

std::shared_ptr<OBSWebsocket> OBSWebsocket::create(SwitcherIo& io, runtime::ScheduledExecutor& timer) {
  return std::shared_ptr<OBSWebsocket>(new OBSWebsocket(io, timer));
}

OBSWebsocket::OBSWebsocket(SwitcherIo& io, runtime::ScheduledExecutor& timer) : io_(io), timer_(timer) {}

OBSWebsocket::~OBSWebsocket() = default;

void OBSWebsocket::setEventListener(EventListener listener) {
  std::lock_guard lock(mutex_);
  eventListener_ = std::move(listener);
}

void OBSWebsocket::setConnectionListener(ConnectionListener listener) {
  std::lock_guard lock(mutex_);
  connectionListener_ = std::move(listener);
}

// Returns a copy, so that the callbacks run without the mutex and may call back into the client.
OBSWebsocket::ConnectionListener OBSWebsocket::connectionListener() const {
  std::lock_guard lock(mutex_);
  return connectionListener_;
}

runtime::Future<void> OBSWebsocket::connect(const OBSProperties& properties) {
  // Comes before close(): settings that are refused throw here and leave the existing socket
  // running.
  auto address = buildWebSocketUri(properties);
  // One socket per client: an earlier one is closed rather than left to run beside the new one.
  close();
  auto session = std::make_shared<Session>(io_.context(), properties, address);
  {
    std::lock_guard lock(mutex_);
    current_ = session;
  }
  boost::asio::post(io_.context(), [self = shared_from_this(), session] { self->open(session); });
  return session->identify.future();
}

void OBSWebsocket::open(const std::shared_ptr<Session>& session) {
  // Marks the session dead so that queued writes are dropped, and clears current_ only while it is
  // still this session, since a newer connect() may have replaced it. Completing closeSent
  // releases a close() that is waiting. A failed opening reaches the caller through the future;
  // onDisconnected is not called for it.
  auto fail = [self = shared_from_this(), session](std::exception_ptr error) {
    session->ended = true;
    {
      std::lock_guard lock(self->mutex_);
      if (self->current_ == session) self->current_.reset();
    }
    if (session->closeSent) session->closeSent->setValue();
    session->identify.setError(error);
  };
  // close() from another thread can run between publishing the session and this step.
  if (session->closeRequested) {
    fail(std::make_exception_ptr(SwitcherIoError("WebSocket closed before identified")));
    return;
  }
  auto& stream = beast::get_lowest_layer(session->ws);
  // One deadline for TCP connect and handshake together. The lookup uses up part of it but is not
  // itself cut off by it, as the resolver is not part of the stream.
  stream.expires_after(kConnectTimeout);
  session->resolver.async_resolve(
      session->address.host, std::to_string(session->address.port),
      [self = shared_from_this(), session, fail](const boost::system::error_code& error,
                                                 const tcp::resolver::results_type& results) {
        if (error) {
          fail(std::make_exception_ptr(
              UnknownHostError("Cannot resolve " + session->address.host + ": " + error.message())));
          return;
        }
        beast::get_lowest_layer(session->ws)
            .async_connect(
                results, [self, session, fail](const boost::system::error_code& error, const tcp::endpoint&) {
                  if (error) {
                    if (error == beast::error::timeout) {
                      fail(std::make_exception_ptr(SwitcherTimeoutError("No connection to OBS within 5 s")));
                    } else {
                      fail(std::make_exception_ptr(SwitcherIoError("Cannot connect to OBS: " + error.message())));
                    }
                    return;
                  }
                  // Requests are small and answered one by one: no waiting to fill a segment.
                  boost::system::error_code ignored;
                  beast::get_lowest_layer(session->ws).socket().set_option(tcp::no_delay(true), ignored);
                  auto hostHeader = session->address.uri().substr(5);  // "host:port/"
                  hostHeader.pop_back();
                  session->ws.async_handshake(
                      hostHeader, "/", [self, session, fail](const boost::system::error_code& error) {
                        // A close() that arrives when a step has just finished finds nothing to
                        // cancel, so its flag is checked again here. The handshake has then
                        // succeeded and the socket must be closed by hand.
                        if (error || session->closeRequested) {
                          fail(std::make_exception_ptr(
                              error == beast::error::timeout
                                  ? SwitcherTimeoutError("No WebSocket handshake with OBS within 5 s")
                                  : SwitcherIoError("WebSocket handshake with OBS failed: " +
                                                    (error ? error.message() : std::string("closed")))));
                          if (!error) beast::get_lowest_layer(session->ws).close();
                          return;
                        }
                        // The 5 s deadline would otherwise cut the long-lived connection; from
                        // here the WebSocket stream's own timeouts apply.
                        beast::get_lowest_layer(session->ws).expires_never();
                        session->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                        session->ws.read_message_max(kMaxMessageBytes);
                        session->ws.text(true);
                        // Set before writeNext(), which sends what was queued during opening; from
                        // now on write() starts sending by itself.
                        session->opened = true;
                        self->readNext(session);
                        self->writeNext(session);
                      });
                });
      });
}

}  // namespace tavo::switcher::obs
