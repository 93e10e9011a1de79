/*
 * Runs an open socket: a read loop, a queue of outgoing texts, and the way down. readNext() starts
 * itself again after each message until a read fails, and then ended() settles whatever still
 * waits. write() queues a text and writeNext() sends the queue one by one, followed by the close
 * frame if close() asked for it. The session's flags and queue are handled in I/O handlers and
 * need no lock, while current_ and pending_ are shared with callers and are used under the mutex.
 */
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <utility>

#include "switcher/obs/obs_websocket_session.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::obs {
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// The handler holds the client and the session, so an open socket keeps both alive. Dropping the
// last outside pointer does not end the connection; close() does.
void OBSWebsocket::readNext(const std::shared_ptr<Session>& session) {
  session->ws.async_read(session->buffer, [self = shared_from_this(), session](const boost::system::error_code& error,
                                                                               std::size_t) {
    if (error) {
      self->ended(session, error);
      return;
    }
    auto text = beast::buffers_to_string(session->buffer.data());
    // async_read appends to the buffer, so without this the next text would begin with the
    // previous message.
    session->buffer.consume(session->buffer.size());
    try {
      self->handleMessage(session, text);
    } catch (const std::exception& failure) {
      // Once identified this drops the message; before, it ends the wait for identification.
      self->logger_.warn("Failed to parse OBS message: %s", failure.what());
      session->identify.setException(SwitcherIoError(std::string("Failed to parse OBS message: ") + failure.what()));
    }
    // Reached after a message that failed as well: one bad message does not end the connection.
    self->readNext(session);
  });
}

void OBSWebsocket::ended(const std::shared_ptr<Session>& session, const boost::system::error_code& error) {
  if (session->ended) return;
  session->ended = true;
  if (session->closeSent) session->closeSent->setValue();
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    // current is true if this session was the current one or close() had already taken it out, and
    // false if a newer session stands there. In that last case pending_ belongs to the newer
    // socket and must not be failed here.
    if (current_ == session) current_.reset();
    // A socket that a newer connect replaced reports to no one.
    current = current_ == nullptr;
  }
  // After our own close() whatever error ended the read counts as a normal end, so onDisconnected
  // gets a null cause.
  bool closed = error == websocket::error::closed || session->closeRequested;
  // A request still waiting says why it will get no answer.
  const std::string unanswered = "The connection to OBS ended before it answered: ";
  std::exception_ptr cause;
  if (closed) {
    auto reason = session->ws.reason();
    // With our own close and no code from the peer this gives "1000 bye". If OBS closes with 1001
    // and no reason text, it gives "1001 null".
    auto code =
        session->closeRequested && reason.code == websocket::close_code::none ? 1000 : static_cast<int>(reason.code);
    auto why = reason.reason.empty() ? std::string(session->closeRequested ? "bye" : "null")
                                     : std::string(reason.reason.c_str());
    if (current) {
      failPending(std::make_exception_ptr(
          SwitcherIoError(unanswered + "WebSocket closed: " + std::to_string(code) + " " + why)));
    }
    session->identify.setException(SwitcherIoError("WebSocket closed before identified"));
  } else {
    cause = std::make_exception_ptr(SwitcherIoError("OBS WebSocket failed: " + error.message()));
    if (current) {
      failPending(std::make_exception_ptr(SwitcherIoError(unanswered + "OBS WebSocket failed: " + error.message())));
    }
    session->identify.setError(cause);
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(session->ws).socket().close(ignored);
  if (current) {
    // The listener comes last, when the old session is out of current_ and its requests have
    // failed.
    auto listener = connectionListener();
    if (listener.onDisconnected) listener.onDisconnected(cause);
  }
}

void OBSWebsocket::write(const std::shared_ptr<Session>& session, std::string text) {
  // Posting lets callers on different threads share the queue without a lock. Texts posted after a
  // close request are dropped, while those already queued still go out.
  boost::asio::post(io_.context(), [self = shared_from_this(), session, text = std::move(text)]() mutable {
    if (session->ended || session->closeRequested) return;
    session->writes.push_back(std::move(text));
    if (session->opened && !session->writing) self->writeNext(session);
  });
}

void OBSWebsocket::writeNext(const std::shared_ptr<Session>& session) {
  if (session->ended) return;
  if (session->writes.empty()) {
    session->writing = false;
    // write() adds nothing once closeRequested is set, so the queue stays empty and the close
    // frame is sent once.
    if (session->closeRequested) {
      // The close frame goes out once what was queued before it has; a silent peer is given 3 s to answer.
      beast::get_lowest_layer(session->ws).expires_after(std::chrono::seconds(3));
      session->ws.async_close(websocket::close_reason(websocket::close_code::normal, "bye"),
                              [self = shared_from_this(), session](const boost::system::error_code& error) {
                                if (error && error != boost::asio::error::operation_aborted) {
                                  self->logger_.warn("Failed to send OBS websocket message: %s", error.message());
                                }
                                if (session->closeSent) session->closeSent->setValue();
                              });
    }
    return;
  }
  session->writing = true;
  // The buffer refers to the queue's front text, which therefore stays there until the handler
  // pops it. The stream allows one write at a time, which the writing flag ensures.
  session->ws.async_write(boost::asio::buffer(session->writes.front()),
                          [self = shared_from_this(), session](const boost::system::error_code& error, std::size_t) {
                            session->writes.pop_front();
                            if (error) {
                              self->logger_.error("Failed to send OBS websocket message: %s", error.message());
                              session->writes.clear();
                            }
                            self->writeNext(session);
                          });
}

void OBSWebsocket::close() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    // Taken out first, so that requests made from now on throw NotConnectedError and a second
    // close() finds no socket.
    session = std::exchange(current_, nullptr);
  }
  // Before the close frame, whose answer would otherwise fail them as closed by OBS.
  failPending(std::make_exception_ptr(SwitcherIoError("Closed")));
  if (session) {
    runtime::Promise<void> sent;
    boost::asio::post(io_.context(), [self = shared_from_this(), session, sent] {
      if (session->ended || session->closeRequested) {
        sent.setValue();
        return;
      }
      session->closeRequested = true;
      // Whoever finishes the session completes this: the close handler, ended(), or the fail
      // handler in open() if the socket was still opening.
      session->closeSent = sent;
      if (!session->opened) {
        // Still opening: the opening steps see the request and end there.
        session->resolver.cancel();
        beast::get_lowest_layer(session->ws).cancel();
        return;
      }
      if (!session->writing) self->writeNext(session);
    });
    // The I/O thread must not wait here, as the posted step could then never run. The 4 s outlast
    // the 3 s a silent peer is given.
    if (!io_.isIoThread()) sent.future().waitFor(std::chrono::seconds(4));
  }
}

}  // namespace tavo::switcher::obs
