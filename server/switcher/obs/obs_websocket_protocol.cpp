/*
 * Checks the address settings and speaks the JSON protocol. handleMessage() sorts received texts
 * by opcode: Hello is answered with Identify, identification completes the connect future, events
 * go to the listener, and responses are matched to requests. request() files a promise in pending_
 * under a fresh id before it sends. A response, the time-out or failPending() takes the entry out
 * under the mutex, and whichever removes it completes the promise after letting go of the mutex.
 */
#include <idna.h>
#include <openssl/sha.h>

#include <boost/asio/ip/address.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/base64.h"
#include "runtime/errors.h"
#include "switcher/obs/obs_websocket_session.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::obs {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Space and all control characters count as blank, and so does an empty text. The cast matters
// where char is signed: UTF-8 bytes from 0x80 up would be negative and pass as blank.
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

// Rethrowing is how the text inside an exception_ptr is reached. A null pointer, or something not
// derived from std::exception, gives "unknown error".
std::string errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

// The failure's text without the request id that differs at each try.
std::string repeatText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const OBSRequestError& e) {
    return e.withoutRequestId();
  } catch (...) {
  }
  return errorText(error);
}

// Treats a field of another type like an absent one and does not throw, so a numeric "requestId"
// reads as no id.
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
  // Freed before the status is looked at, so the throw below leaks nothing; after a failed
  // conversion the pointer may be null, which free accepts.
  std::free(converted);
  if (status != IDNA_SUCCESS) {
    throw std::invalid_argument("Invalid OBS websocket URI components (host/port): " +
                                std::string(idna_strerror(static_cast<Idna_rc>(status))));
  }
  // These characters would end the host part of the URI or turn what precedes them into user info.
  if (ascii.find_first_of("/@?#") != std::string::npos) {
    throw std::invalid_argument("OBS host contains illegal characters: " + properties.host);
  }
  // "[::1]" is stored as "::1". A bare "[]" is too short to be stripped and fails the name check
  // below.
  if (ascii.size() >= 3 && ascii.front() == '[' && ascii.back() == ']') ascii = ascii.substr(1, ascii.size() - 2);
  // With a colon the host must parse as IPv6, so "obs:4455" is refused here: the port has its own
  // setting.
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
  // Encodes the digest's raw bytes, not their hexadecimal text.
  return core::encodeBase64(std::span<const std::uint8_t>(digest, sizeof digest));
}

std::optional<std::string> computeAuthIfNeeded(const std::string& password, const Json& hello) {
  // A blank password counts as none, but any other is hashed exactly as entered, outer spaces
  // included.
  if (isBlank(password) || !hello.is_object()) return std::nullopt;
  auto auth = hello.find("authentication");
  if (auth == hello.end() || auth->is_null()) return std::nullopt;
  auto challenge = textField(*auth, "challenge");
  auto salt = textField(*auth, "salt");
  if (!challenge || !salt) return std::nullopt;
  try {
    // The inner result goes into the second hash as Base64 text, with the challenge appended.
    // Order and encoding must match what OBS computes, or it rejects the client.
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
  // A "result" that is no boolean throws, which handleRequestResponseOp() turns into a failed
  // request.
  if (status.contains("result")) read.result = status.at("result").get<bool>();
  if (status.contains("code")) read.code = status.at("code").get<std::int64_t>();
  read.comment = textField(status, "comment");
  return read;
}

void OBSWebsocket::handleMessage(const std::shared_ptr<Session>& session, const std::string& text) {
  auto [op, d] = readOBSMessage(text);
  switch (op) {
    case 0:
      handleHelloOp(session, d);
      return;
    case 2: {
      auto listener = connectionListener();
      // Called before the future completes, so the listener has already run when a caller waiting
      // on connect() goes on.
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
      // Runs without the mutex, so the listener may send requests or replace itself. An event
      // without "eventData" arrives with null, and one without a type is skipped.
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
  // The version OBS offers is sent back unchanged, with 1 standing in when Hello has none.
  if (d.is_object() && d.contains("rpcVersion")) rpcVersion = d.at("rpcVersion").get<int>();
  auto authentication = computeAuthIfNeeded(session->properties.password, d);
  OrderedJson identify;
  identify["rpcVersion"] = rpcVersion;
  // The field is left out altogether when there is nothing to prove, rather than sent empty.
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
    // Copied out and erased under the lock, then completed after it. Completing inside would
    // deadlock, because the callback set in request() takes the same mutex. A time-out that fires
    // later finds no entry and does nothing.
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
    // One success ends both episodes, so the next failure is logged again.
    refusals_.recovered();
    failures_.recovered();
    promise->setValue(d);
    return;
  }
  auto type = "OBS request failed: requestType=" + textField(d, "requestType").value_or("<unknown>");
  auto details = ", code=" + std::to_string(status.code);
  if (status.comment) details += ", comment=" + *status.comment;
  auto text = type + ", requestId=" + *id + details;
  // The first text is for the log and holds the id. The second, such as "OBS request failed:
  // requestType=SetCurrentProgramScene, code=600", is equal at each try and identifies the repeat.
  refusals_.failed(text, type + details);
  promise->setException(OBSRequestError(text, type + details));
}

runtime::Future<Json> OBSWebsocket::request(const std::string& requestType, const std::optional<Json>& requestData) {
  {
    std::lock_guard lock(mutex_);
    if (!current_) throw NotConnectedError("Not connected");
  }
  // One generator per thread: it is seeded once for each and needs no lock.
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
    // Filed before the message is sent, since the response could otherwise arrive on the I/O
    // thread and find no entry.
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
        // Silence says nothing about whether OBS carried the request out.
        expired->setException(SwitcherTimeoutError("No OBS response within PT5S"));
      },
      kRequestTimeout);
  auto future = promise.future();
  // Attached before sending, so it sees each outcome. It stops the timer and logs failures,
  // refusals by OBS included. Holding the client weakly avoids a cycle through pending_, whose
  // promises lead to this callback.
  future.onComplete([weak = weak_from_this(), requestType, requestId, timeout](const runtime::Future<Json>& done) {
    timeout->cancel(false);
    if (!done.hasError()) return;
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->pending_.erase(requestId);
    }
    // Built twice: with the id for the log line, and with an empty id as the text that tells
    // repeats apart.
    auto line = [&](const std::string& id, const std::string& error) {
      return "OBS request timed out/failed: requestType=" + requestType + (id.empty() ? "" : ", requestId=" + id) +
             ", timeout=PT5S: " + error;
    };
    self->failures_.failed(line(requestId, errorText(done.error())), line("", repeatText(done.error())));
  });
  sendRawJson(message);
  return future;
}

runtime::Future<Json> OBSWebsocket::setCurrentProgramScene(const std::string& sceneName) {
  // The braces make an object of name and value, so "Cam 1" is sent as {"sceneName": "Cam 1"}.
  return request("SetCurrentProgramScene", Json{{"sceneName", sceneName}});
}

runtime::Future<Json> OBSWebsocket::setCurrentPreviewScene(const std::string& sceneName) {
  return request("SetCurrentPreviewScene", Json{{"sceneName", sceneName}});
}

void OBSWebsocket::sendRawJson(const OrderedJson& message) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    // Looked up again, as the socket may have gone or been replaced since request() checked it.
    // The text goes to whichever session is current now.
    session = current_;
  }
  if (!session) throw NotConnectedError("WebSocket not established yet");
  write(session, message.dump());
}

void OBSWebsocket::failPending(std::exception_ptr error) {
  std::map<std::string, runtime::Promise<Json>> pending;
  {
    std::lock_guard lock(mutex_);
    // Swapped into a local map because each promise's callback locks the mutex and erases its id
    // from pending_. Completing them under the lock would deadlock, and looping over pending_
    // itself would lose entries underfoot.
    pending.swap(pending_);
  }
  for (auto& [id, promise] : pending) promise.setError(error);
}

}  // namespace tavo::switcher::obs
