/*
 * Turns movement, zoom and focus requests into REST calls to an OBSBOT camera and its answers back
 * into focus values. The movement client scales speeds and treats any status outside 2xx as a
 * failure. The focus client reads the mode first, since that decides what else to read, and writes
 * a focus as a chain of requests whose order depends on its kind. The chains hold their own
 * reference to the REST client, so they do not need the focus client object to stay alive.
 */
#include "ptz/visca/obsbot/obsbot_rest_clients.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "runtime/errors.h"

namespace tavo::ptz::visca::obsbot {

namespace {

std::string trimmedLower(std::string text) {
  auto keep = [](unsigned char c) { return !(std::isspace(c) || std::iscntrl(c)); };
  // Whitespace and control characters go at both ends but stay inside. For blank text the two
  // searches cross or meet, and the result is empty.
  auto begin = std::find_if(text.begin(), text.end(), keep);
  auto end = std::find_if(text.rbegin(), text.rend(), keep).base();
  std::string result = begin < end ? std::string(begin, end) : std::string();
  for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Halves go up.
std::int32_t roundHalfUp(double value) {
  // 12.5 becomes 13, and -2.5 would become -2, where std::round gives -3.
  return static_cast<std::int32_t>(std::floor(value + 0.5));
}

template <class Record>
ObsbotRestFocusClient::FocusPtr positional(const FocusWindowCenter& center, const TrackMode& track) {
  // parseTrackMode throws on a missing or unknown mode, so no record is made with a guessed one.
  return std::make_shared<const Record>(center.x, center.y, ObsbotRestFocusClient::parseTrackMode(track.mode));
}

}  // namespace

ObsbotRestMovementClient::ObsbotRestMovementClient(const std::string& host)
    : client_(std::make_shared<ObsbotRestPTZClient>(ObsbotRestPTZClient::baseUriFor(host))) {}

ObsbotRestMovementClient::ObsbotRestMovementClient(std::shared_ptr<ObsbotRestPTZClient> client)
    : client_(std::move(client)) {}

GimbalControlRequest ObsbotRestMovementClient::gimbalRequest(double pan, double tilt, double stopThreshold) {
  GimbalControlRequest request;
  // Stops only when both axes are within the threshold, the limit included. With a threshold of
  // 0.05, pan 0.5 and tilt 0.02 is no stop, and the small tilt is still sent.
  request.stop = std::abs(pan) <= stopThreshold && std::abs(tilt) <= stopThreshold;
  // + 0.0 writes a stopped axis as 0.0, not -0.0.
  request.yaw = std::clamp(kFullSpeed * pan, -kFullSpeed, kFullSpeed) + 0.0;
  // The sign is reversed: a positive tilt gives a negative pitch.
  request.pitch = std::clamp(-kFullSpeed * tilt, -kFullSpeed, kFullSpeed) + 0.0;
  request.roll = 0;
  return request;
}

runtime::Future<void> ObsbotRestMovementClient::setPanTiltMovement(double pan, double tilt, double stopThreshold) {
  return setPanTiltMovement(gimbalRequest(pan, tilt, stopThreshold));
}

runtime::Future<void> ObsbotRestMovementClient::setPanTiltMovement(const GimbalControlRequest& request) {
  return expectSuccessfulEmptyResponse(client_->setGimbalControl(request), "gimbal");
}

void ObsbotRestMovementClient::setRawPanTiltMovementBlocking(double yaw, double pitch,
                                                             std::chrono::milliseconds timeout) {
  // Yaw and pitch go out as given, with no scaling, clamping or sign change, and stop is set only
  // when both are exactly zero.
  GimbalControlRequest request{.stop = yaw == 0 && pitch == 0, .pitch = pitch, .roll = 0, .yaw = yaw};
  auto sent = setPanTiltMovement(request);
  if (!sent.waitFor(timeout)) {
    // The request is given up before the throw, so the caller gets a TimeoutError and no later
    // answer.
    sent.cancel();
    throw runtime::TimeoutError("OBSBOT gimbal request not answered within " + std::to_string(timeout.count()) +
                                " ms");
  }
  // Already finished here; get() is called to rethrow a failure, such as an ObsbotHttpStatusError.
  sent.get();
}

runtime::Future<void> ObsbotRestMovementClient::setZoomPosition(double ratio, std::int32_t speed) {
  return expectSuccessfulEmptyResponse(client_->setZoom({ratio, speed}), "zoom");
}

runtime::Future<void> ObsbotRestMovementClient::expectSuccessfulEmptyResponse(runtime::Future<net::HttpResponse> answer,
                                                                              const std::string& name) {
  return answer.then([name](const net::HttpResponse& response) {
    // Integer division keeps the hundreds: 204 gives 2 and passes, 302 gives 3 and throws. The
    // body is not looked at.
    if (response.status / 100 != 2) {
      throw ObsbotHttpStatusError(response.status, "OBSBOT " + name + " REST request failed with status " +
                                                       std::to_string(response.status));
    }
  });
}

ObsbotRestFocusClient::ObsbotRestFocusClient(const std::string& host)
    : client_(std::make_shared<ObsbotRestPTZClient>(ObsbotRestPTZClient::baseUriFor(host))) {}

ObsbotRestFocusClient::ObsbotRestFocusClient(std::shared_ptr<ObsbotRestPTZClient> client)
    : client_(std::move(client)) {}

std::string ObsbotRestFocusClient::parseMode(const std::optional<std::string>& text) {
  if (!text) throw std::invalid_argument("OBSBOT focus mode is missing");
  // Takes both a bare word and text with a quoted "mode" field: {"mode": "AFC"} gives afc, and "
  // MF" gives mf. Without a match the whole text is used, so rejecting nonsense is left to the
  // callers.
  static const std::regex kQuotedMode(R"re("mode"\s*:\s*"([^"]+)")re");
  std::smatch match;
  if (std::regex_search(*text, match, kQuotedMode)) return trimmedLower(match[1].str());
  return trimmedLower(*text);
}

ObsbotAutoFocusTrackMode ObsbotRestFocusClient::parseTrackMode(const std::optional<std::string>& text) {
  auto name = parseMode(text);
  // parseMode lowers the case, while the enumerator names are looked up in upper case.
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (auto mode = obsbotAutoFocusTrackModeFromName(name)) return *mode;
  throw std::invalid_argument("Unsupported OBSBOT autofocus track mode: " + *text);
}

runtime::Future<ObsbotRestFocusClient::FocusPtr> ObsbotRestFocusClient::getFocus() {
  // The continuations capture this copy instead of this, which keeps the REST client alive until
  // the last answer.
  auto client = client_;
  return client->getFocusMode().then([client](const TrackMode& answer) -> runtime::Future<FocusPtr> {
    auto mode = parseMode(answer.mode);
    if (mode == "mf") {
      return client->getFocusMotorPosition().then([](const FocusMotorPosition& motor) -> FocusPtr {
        // The motor counts from 0 to 100: 37 becomes 0.37, and 120 is held at 1.0.
        return std::make_shared<const ObsbotManualFocus>(std::clamp(motor.position / 100.0, 0.0, 1.0));
      });
    }
    if (mode != "afs" && mode != "afc") {
      // Reading answer.mode is valid here because parseMode has already thrown if it was missing.
      throw std::invalid_argument("Unsupported OBSBOT focus mode: " + *answer.mode);
    }
    bool continuous = mode == "afc";
    // Both reads at once; the focus when both have answered.
    auto center = client->getFocusWindowCenter();
    auto track = client->getFocusTrackMode();
    return center.then([track, continuous](const FocusWindowCenter& window) {
      return track.then([window, continuous](const TrackMode& trackMode) {
        return continuous ? positional<ContinuousObsbotAutoFocus>(window, trackMode)
                          : positional<StaticObsbotAutoFocus>(window, trackMode);
      });
    });
  });
}

namespace {

// The writing steps on a client the caller keeps alive.
runtime::Future<void> sendMode(const std::shared_ptr<ObsbotRestPTZClient>& client, const std::string& mode) {
  return client->setFocusMode({mode});
}

runtime::Future<void> sendTrackMode(const std::shared_ptr<ObsbotRestPTZClient>& client,
                                    ObsbotAutoFocusTrackMode mode) {
  auto name = toString(mode);
  // The camera is sent the name in lower case, the reverse of what parseTrackMode does.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return client->setFocusTrackMode({name});
}

runtime::Future<void> sendWindowCenter(const std::shared_ptr<ObsbotRestPTZClient>& client,
                                       const ObsbotRestFocusClient::FocusPtr& focus) {
  const auto* point = dynamic_cast<const PositionalAutoFocus*>(focus.get());
  // A null focus or one without a point needs no request, so the step counts as done and a chain
  // can go on.
  if (point == nullptr) return runtime::makeReadyFuture();
  // The centre is kept off the very edge: x = 0 is sent as 0.01 and 1 as 0.99.
  return client->setFocusWindowCenter({std::clamp(point->x(), 0.01, 0.99), std::clamp(point->y(), 0.01, 0.99)});
}

}  // namespace

runtime::Future<void> ObsbotRestFocusClient::setMode(const std::string& mode) {
  return sendMode(client_, mode);
}

runtime::Future<void> ObsbotRestFocusClient::setTrackMode(ObsbotAutoFocusTrackMode mode) {
  return sendTrackMode(client_, mode);
}

runtime::Future<void> ObsbotRestFocusClient::setWindowCenter(const FocusPtr& focus) {
  return sendWindowCenter(client_, focus);
}

// Each step is sent from the continuation of the one before, so the requests never overlap. Manual
// focus switches to mf before moving the motor. Static autofocus sets window and track mode first
// and switches to afs last, while continuous autofocus switches to afc first and then sets the
// other two.
runtime::Future<void> ObsbotRestFocusClient::setFocus(const FocusPtr& focus) {
  auto client = client_;
  if (const auto* manual = dynamic_cast<const ObsbotManualFocus*>(focus.get())) {
    // The clamp comes before scaling, so the position stays within 0 to 100; 0.125 is sent as 13.
    auto position = roundHalfUp(std::clamp(manual->position(), 0.0, 1.0) * 100);
    return sendMode(client, "mf").then([client, position] { return client->setFocusMotorPosition({position}); });
  }
  if (const auto* single = dynamic_cast<const StaticObsbotAutoFocus*>(focus.get())) {
    auto track = single->trackMode();
    // The window step reads focus during this call, so only the track mode has to be copied into
    // the chain.
    return sendWindowCenter(client, focus)
        .then([client, track] { return sendTrackMode(client, track); })
        .then([client] { return sendMode(client, "afs"); });
  }
  if (const auto* continuous = dynamic_cast<const ContinuousObsbotAutoFocus*>(focus.get())) {
    auto track = continuous->trackMode();
    return sendMode(client, "afc")
        .then([client, track] { return sendTrackMode(client, track); })
        .then([client, focus] { return sendWindowCenter(client, focus); });
  }
  // Reached for null as well, since each dynamic_cast of a null pointer yields null.
  throw std::invalid_argument("Unsupported focus value: " + (focus ? focus->toString() : std::string("null")));
}

}  // namespace tavo::ptz::visca::obsbot
