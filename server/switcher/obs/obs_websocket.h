#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/error_episode.h"
#include "core/logging.h"
#include "runtime/executor.h"
#include "runtime/future.h"
#include "switcher/data/properties_records.h"
#include "switcher/switcher_errors.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher::obs {

// Where the socket goes: ws://host:port/ with an IPv6 literal in brackets.
struct WebSocketAddress {
  std::string host;  // ASCII, without brackets
  int port = 0;
  std::string uri() const;
};

// Checks and converts host and port (IDNA ToASCII of the trimmed host); std::invalid_argument with the
// message the user sees.
WebSocketAddress buildWebSocketUri(const OBSProperties& properties);
// Base64(SHA-256(text)).
std::string base64Sha256(std::string_view text);
// The Identify's authentication for a Hello's "d", none when no password is set or OBS asks for none.
std::optional<std::string> computeAuthIfNeeded(const std::string& password, const nlohmann::json& hello);

// One received message: its opcode (-1 without one) and its "d" (null without one). Throws (a JSON error) for
// text that is no JSON or an "op" that is no integer.
struct OBSMessage {
  int op = -1;
  nlohmann::json d;
};
OBSMessage readOBSMessage(const std::string& text);

// The "requestStatus" of a RequestResponse's "d": an absent result counts as success, an absent code as 0.
struct OBSRequestStatus {
  bool result = true;
  std::int64_t code = 0;
  std::optional<std::string> comment;
};
OBSRequestStatus readRequestStatus(const nlohmann::json& d);

// OBS answered a request with an error status. what() names the request, id included; the same text without the
// id, which differs at each try, is what tells one refusal's repeats apart and what the driver's callers see.
class OBSRequestError : public SwitcherIoError {
 public:
  OBSRequestError(const std::string& text, std::string withoutRequestId)
      : SwitcherIoError(text), withoutRequestId_(std::move(withoutRequestId)) {}
  const std::string& withoutRequestId() const { return withoutRequestId_; }

 private:
  std::string withoutRequestId_;
};

// A client of OBS Studio's obs-websocket 5 protocol: JSON text messages over one WebSocket, answered Hello with
// Identify, requests matched to their responses by id under a 5 s limit, events and connection changes handed
// to listeners. Everything on the wire happens on the switcher I/O thread; listeners, and the callbacks of the
// futures it completes, run there too and must not wait on OBS. It never reconnects by itself.
class OBSWebsocket : public std::enable_shared_from_this<OBSWebsocket> {
 public:
  using EventListener = std::function<void(const std::string& eventType, const nlohmann::json& eventData)>;
  struct ConnectionListener {
    std::function<void()> onConnected;
    // null cause: the socket closed normally.
    std::function<void(std::exception_ptr cause)> onDisconnected;
  };

  static std::shared_ptr<OBSWebsocket> create(SwitcherIo& io, runtime::ScheduledExecutor& timer);
  ~OBSWebsocket();

  // Starts opening the socket and answers at once; the future completes when OBS has identified the client.
  // std::invalid_argument for settings that name no address. An earlier socket is closed first.
  runtime::Future<void> connect(const OBSProperties& properties);
  // The whole "d" of the response; fails on an error status, after kRequestTimeout, or when the socket goes.
  // NotConnectedError "Not connected" without a socket, so that a cut racing a dropped socket is answered as
  // one for a disconnected mixer.
  runtime::Future<nlohmann::json> request(const std::string& requestType,
                                          const std::optional<nlohmann::json>& requestData = std::nullopt);
  runtime::Future<nlohmann::json> setCurrentProgramScene(const std::string& sceneName);
  runtime::Future<nlohmann::json> setCurrentPreviewScene(const std::string& sceneName);
  // Sends a close frame and fails every pending request with "Closed".
  void close();

  void setEventListener(EventListener listener);
  void setConnectionListener(ConnectionListener listener);

  static constexpr std::chrono::seconds kConnectTimeout{5};
  static constexpr std::chrono::milliseconds kRequestTimeout{5000};
  static constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
  static constexpr int kEventSubscriptions = 0x7FFF;

 private:
  struct Session;

  OBSWebsocket(SwitcherIo& io, runtime::ScheduledExecutor& timer);
  void open(const std::shared_ptr<Session>& session);
  void readNext(const std::shared_ptr<Session>& session);
  void handleMessage(const std::shared_ptr<Session>& session, const std::string& text);
  void handleHelloOp(const std::shared_ptr<Session>& session, const nlohmann::json& d);
  void handleRequestResponseOp(const nlohmann::json& d);
  void ended(const std::shared_ptr<Session>& session, const boost::system::error_code& error);
  void sendRawJson(const nlohmann::ordered_json& message);
  void write(const std::shared_ptr<Session>& session, std::string text);
  void writeNext(const std::shared_ptr<Session>& session);
  void failPending(std::exception_ptr error);
  ConnectionListener connectionListener() const;

  SwitcherIo& io_;
  runtime::ScheduledExecutor& timer_;
  mutable std::mutex mutex_;  // the fields below
  std::shared_ptr<Session> current_;
  std::map<std::string, runtime::Promise<nlohmann::json>> pending_;
  EventListener eventListener_;
  ConnectionListener connectionListener_;
  core::Logger logger_{"tavo.switcher.obs"};
  // A request that fails the same way at each try (a cut to a scene OBS lacks) is logged once, until one works.
  core::ErrorEpisode refusals_{logger_, "", core::ErrorEpisode::Level::WARN};
  core::ErrorEpisode failures_{logger_, "", core::ErrorEpisode::Level::WARN};
};

}  // namespace tavo::switcher::obs
