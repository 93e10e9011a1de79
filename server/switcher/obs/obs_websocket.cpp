#include "switcher/obs/obs_websocket.h"

#include <idna.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include "core/base64.h"
#include "runtime/errors.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::obs {
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

std::string trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return std::string(text);
}

// Characters a URI's registered name may hold (RFC 3986 unreserved, sub-delims, percent).
bool isRegName(std::string_view host) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kAllowed.find(c) != std::string_view::npos;
  });
}

std::string errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

std::optional<std::string> textField(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string WebSocketAddress::uri() const {
  auto shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "ws://" + shown + ":" + std::to_string(port) + "/";
}

WebSocketAddress buildWebSocketUri(const OBSProperties& properties) {
  if (isBlank(properties.host)) throw std::invalid_argument("OBS host must not be null/blank");
  if (!properties.port) throw std::invalid_argument("OBS port must not be null");
  auto port = *properties.port;
  if (port < 1 || port > 65535) throw std::invalid_argument("OBS port out of range: " + std::to_string(port));
  auto trimmed = trim(properties.host);
  char* converted = nullptr;
  auto status = idna_to_ascii_8z(trimmed.c_str(), &converted, 0);
  std::string ascii = converted ? converted : "";
  std::free(converted);
  if (status != IDNA_SUCCESS) {
    throw std::invalid_argument("Invalid OBS websocket URI components (host/port): " +
                                std::string(idna_strerror(static_cast<Idna_rc>(status))));
  }
  if (ascii.find_first_of("/@?#") != std::string::npos) {
    throw std::invalid_argument("OBS host contains illegal characters: " + properties.host);
  }
  if (ascii.size() >= 3 && ascii.front() == '[' && ascii.back() == ']') ascii = ascii.substr(1, ascii.size() - 2);
  if (ascii.find(':') != std::string::npos) {
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(ascii, error);
    if (error) throw std::invalid_argument("Invalid OBS websocket URI components (host/port): " + error.message());
  } else if (!isRegName(ascii)) {
    throw std::invalid_argument("Invalid OBS websocket URI components (host/port)");
  }
  return {ascii, port};
}

std::string base64Sha256(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return core::encodeBase64(std::span<const std::uint8_t>(digest, sizeof digest));
}

std::optional<std::string> computeAuthIfNeeded(const std::string& password, const Json& hello) {
  if (isBlank(password) || !hello.is_object()) return std::nullopt;
  auto auth = hello.find("authentication");
  if (auth == hello.end() || auth->is_null()) return std::nullopt;
  auto challenge = textField(*auth, "challenge");
  auto salt = textField(*auth, "salt");
  if (!challenge || !salt) return std::nullopt;
  try {
    return base64Sha256(base64Sha256(password + *salt) + *challenge);
  } catch (const std::exception& error) {
    throw std::logic_error(std::string("Failed to compute OBS auth: ") + error.what());
  }
}

OBSMessage readOBSMessage(const std::string& text) {
  auto message = Json::parse(text);
  OBSMessage read;
  if (message.is_object() && message.contains("op")) read.op = message.at("op").get<int>();
  if (message.is_object() && message.contains("d")) read.d = message.at("d");
  return read;
}

OBSRequestStatus readRequestStatus(const Json& d) {
  OBSRequestStatus read;
  if (!d.is_object() || !d.contains("requestStatus")) return read;
  const auto& status = d.at("requestStatus");
  if (!status.is_object()) return read;
  if (status.contains("result")) read.result = status.at("result").get<bool>();
  if (status.contains("code")) read.code = status.at("code").get<std::int64_t>();
  read.comment = textField(status, "comment");
  return read;
}

struct OBSWebsocket::Session {
  Session(boost::asio::io_context& context, OBSProperties p, WebSocketAddress a)
      : resolver(context), ws(context), properties(std::move(p)), address(std::move(a)) {}
  // On the I/O thread only, apart from the atomics.
  tcp::resolver resolver;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  const OBSProperties properties;
  const WebSocketAddress address;
  runtime::Promise<void> identify;
  std::deque<std::string> writes;
  bool writing = false;
  bool ended = false;
  bool closeRequested = false;
  std::optional<runtime::Promise<void>> closeSent;
  std::atomic<bool> opened{false};
};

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

OBSWebsocket::ConnectionListener OBSWebsocket::connectionListener() const {
  std::lock_guard lock(mutex_);
  return connectionListener_;
}

runtime::Future<void> OBSWebsocket::connect(const OBSProperties& properties) {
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
  auto fail = [self = shared_from_this(), session](std::exception_ptr error) {
    session->ended = true;
    {
      std::lock_guard lock(self->mutex_);
      if (self->current_ == session) self->current_.reset();
    }
    if (session->closeSent) session->closeSent->setValue();
    session->identify.setError(error);
  };
  if (session->closeRequested) {
    fail(std::make_exception_ptr(SwitcherIoError("WebSocket closed before identified")));
    return;
  }
  auto& stream = beast::get_lowest_layer(session->ws);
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
                        if (error || session->closeRequested) {
                          fail(std::make_exception_ptr(
                              error == beast::error::timeout
                                  ? SwitcherTimeoutError("No WebSocket handshake with OBS within 5 s")
                                  : SwitcherIoError("WebSocket handshake with OBS failed: " +
                                                    (error ? error.message() : std::string("closed")))));
                          if (!error) beast::get_lowest_layer(session->ws).close();
                          return;
                        }
                        beast::get_lowest_layer(session->ws).expires_never();
                        session->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                        session->ws.read_message_max(kMaxMessageBytes);
                        session->ws.text(true);
                        session->opened = true;
                        self->readNext(session);
                        self->writeNext(session);
                      });
                });
      });
}

void OBSWebsocket::readNext(const std::shared_ptr<Session>& session) {
  session->ws.async_read(session->buffer, [self = shared_from_this(), session](const boost::system::error_code& error,
                                                                               std::size_t) {
    if (error) {
      self->ended(session, error);
      return;
    }
    auto text = beast::buffers_to_string(session->buffer.data());
    session->buffer.consume(session->buffer.size());
    try {
      self->handleMessage(session, text);
    } catch (const std::exception& failure) {
      // Once identified this drops the message; before, it ends the wait for identification.
      self->logger_.warn("Failed to parse OBS message: %s", failure.what());
      session->identify.setException(SwitcherIoError(std::string("Failed to parse OBS message: ") + failure.what()));
    }
    self->readNext(session);
  });
}

void OBSWebsocket::handleMessage(const std::shared_ptr<Session>& session, const std::string& text) {
  auto [op, d] = readOBSMessage(text);
  switch (op) {
    case 0:
      handleHelloOp(session, d);
      return;
    case 2: {
      auto listener = connectionListener();
      if (listener.onConnected) listener.onConnected();
      session->identify.setValue();
      return;
    }
    case 5: {
      auto type = textField(d, "eventType");
      EventListener listener;
      {
        std::lock_guard lock(mutex_);
        listener = eventListener_;
      }
      if (listener && type) listener(*type, d.is_object() && d.contains("eventData") ? d.at("eventData") : Json());
      return;
    }
    case 7:
      handleRequestResponseOp(d);
      return;
    default:
      logger_.info("Unrecognized OBS message type: %d", op);
  }
}

void OBSWebsocket::handleHelloOp(const std::shared_ptr<Session>& session, const Json& d) {
  int rpcVersion = 1;
  if (d.is_object() && d.contains("rpcVersion")) rpcVersion = d.at("rpcVersion").get<int>();
  auto authentication = computeAuthIfNeeded(session->properties.password, d);
  OrderedJson identify;
  identify["rpcVersion"] = rpcVersion;
  if (authentication && !isBlank(*authentication)) identify["authentication"] = *authentication;
  identify["eventSubscriptions"] = kEventSubscriptions;
  OrderedJson message;
  message["op"] = 1;
  message["d"] = identify;
  // Neither the password nor the Identify goes to a log line.
  write(session, message.dump());
}

void OBSWebsocket::handleRequestResponseOp(const Json& d) {
  auto id = textField(d, "requestId");
  if (!id) return;
  std::optional<runtime::Promise<Json>> promise;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(*id);
    if (found == pending_.end()) return;  // timed out already, or never ours
    promise = found->second;
    pending_.erase(found);
  }
  OBSRequestStatus status;
  try {
    status = readRequestStatus(d);
  } catch (const std::exception& error) {
    // The request was answered, only unreadably: it fails now rather than at its time-out.
    promise->setException(SwitcherIoError(std::string("Unreadable OBS response: ") + error.what()));
    return;
  }
  if (status.result) {
    promise->setValue(d);
    return;
  }
  auto text = "OBS request failed: requestType=" + textField(d, "requestType").value_or("<unknown>") +
              ", requestId=" + *id + ", code=" + std::to_string(status.code);
  if (status.comment) text += ", comment=" + *status.comment;
  logger_.warn("%s", text);
  promise->setException(SwitcherIoError(text));
}

void OBSWebsocket::ended(const std::shared_ptr<Session>& session, const boost::system::error_code& error) {
  if (session->ended) return;
  session->ended = true;
  if (session->closeSent) session->closeSent->setValue();
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    if (current_ == session) current_.reset();
    // A socket that a newer connect replaced reports to no one.
    current = current_ == nullptr;
  }
  bool closed = error == websocket::error::closed || session->closeRequested;
  std::exception_ptr cause;
  if (closed) {
    auto reason = session->ws.reason();
    auto code =
        session->closeRequested && reason.code == websocket::close_code::none ? 1000 : static_cast<int>(reason.code);
    auto why = reason.reason.empty() ? std::string(session->closeRequested ? "bye" : "null")
                                     : std::string(reason.reason.c_str());
    if (current)
      failPending(std::make_exception_ptr(SwitcherIoError("WebSocket closed: " + std::to_string(code) + " " + why)));
    session->identify.setException(SwitcherIoError("WebSocket closed before identified"));
  } else {
    cause = std::make_exception_ptr(SwitcherIoError("OBS WebSocket failed: " + error.message()));
    if (current) failPending(cause);
    session->identify.setError(cause);
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(session->ws).socket().close(ignored);
  if (current) {
    auto listener = connectionListener();
    if (listener.onDisconnected) listener.onDisconnected(cause);
  }
}

runtime::Future<Json> OBSWebsocket::request(const std::string& requestType, const std::optional<Json>& requestData) {
  {
    std::lock_guard lock(mutex_);
    if (!current_) throw std::logic_error("Not connected");
  }
  static thread_local boost::uuids::random_generator generate;
  auto requestId = boost::uuids::to_string(generate());
  OrderedJson d;
  d["requestType"] = requestType;
  d["requestId"] = requestId;
  if (requestData) d["requestData"] = OrderedJson(*requestData);
  OrderedJson message;
  message["op"] = 6;
  message["d"] = d;

  runtime::Promise<Json> promise;
  {
    std::lock_guard lock(mutex_);
    pending_.emplace(requestId, promise);
  }
  auto timeout = timer_.schedule(
      [weak = weak_from_this(), requestId] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<runtime::Promise<Json>> expired;
        {
          std::lock_guard lock(self->mutex_);
          auto found = self->pending_.find(requestId);
          if (found == self->pending_.end()) return;
          expired = found->second;
          self->pending_.erase(found);
        }
        expired->setException(runtime::TimeoutError("No OBS response within PT5S"));
      },
      kRequestTimeout);
  auto future = promise.future();
  future.onComplete([weak = weak_from_this(), requestType, requestId, timeout](const runtime::Future<Json>& done) {
    timeout->cancel(false);
    if (!done.hasError()) return;
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->pending_.erase(requestId);
    }
    self->logger_.warn("OBS request timed out/failed: requestType=%s, requestId=%s, timeout=PT5S: %s", requestType,
                       requestId, errorText(done.error()));
  });
  sendRawJson(message);
  return future;
}

runtime::Future<Json> OBSWebsocket::setCurrentProgramScene(const std::string& sceneName) {
  return request("SetCurrentProgramScene", Json{{"sceneName", sceneName}});
}

runtime::Future<Json> OBSWebsocket::setCurrentPreviewScene(const std::string& sceneName) {
  return request("SetCurrentPreviewScene", Json{{"sceneName", sceneName}});
}

void OBSWebsocket::sendRawJson(const OrderedJson& message) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = current_;
  }
  if (!session) throw std::logic_error("WebSocket not established yet");
  write(session, message.dump());
}

void OBSWebsocket::write(const std::shared_ptr<Session>& session, std::string text) {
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
      session->closeSent = sent;
      if (!session->opened) {
        // Still opening: the opening steps see the request and end there.
        session->resolver.cancel();
        beast::get_lowest_layer(session->ws).cancel();
        return;
      }
      if (!session->writing) self->writeNext(session);
    });
    if (!io_.isIoThread()) sent.future().waitFor(std::chrono::seconds(4));
  }
}

void OBSWebsocket::failPending(std::exception_ptr error) {
  std::map<std::string, runtime::Promise<Json>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& [id, promise] : pending) promise.setError(error);
}

}  // namespace tavo::switcher::obs
