#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ptz/focus.h"
#include "ptz/visca/obsbot/obsbot_values.h"
#include "ptz/visca/obsbot/rest/obsbot_rest_ptz_client.h"

namespace tavo::ptz::visca::obsbot {

// Continuous pan/tilt and zoom moves over the camera's HTTP interface; each request must be answered 2xx.
class ObsbotRestMovementClient {
 public:
  static constexpr double kFullSpeed = 178.0;

  // The camera at `host`, port 80.
  explicit ObsbotRestMovementClient(const std::string& host);
  explicit ObsbotRestMovementClient(std::shared_ptr<ObsbotRestPTZClient> client);

  // Speeds are fractions of full speed; both within `stopThreshold` of zero ask the camera to stand still.
  runtime::Future<void> setPanTiltMovement(double pan, double tilt, double stopThreshold);
  runtime::Future<void> setPanTiltMovement(const GimbalControlRequest& request);
  // Raw camera steps, sent unscaled; waits at most `timeout` (runtime::TimeoutError), a failure passes through.
  void setRawPanTiltMovementBlocking(double yaw, double pitch, std::chrono::milliseconds timeout);
  runtime::Future<void> setZoomPosition(double ratio, std::int32_t speed);

  // Fails with ObsbotHttpStatusError "OBSBOT <name> REST request failed with status <status>" unless 2xx.
  static runtime::Future<void> expectSuccessfulEmptyResponse(runtime::Future<net::HttpResponse> answer,
                                                             const std::string& name);
  static GimbalControlRequest gimbalRequest(double pan, double tilt, double stopThreshold);

  ObsbotRestPTZClient& client() { return *client_; }

 private:
  std::shared_ptr<ObsbotRestPTZClient> client_;
};

// Reads and writes the camera's focus as one of the OBSBOT focus records.
class ObsbotRestFocusClient {
 public:
  using FocusPtr = std::shared_ptr<const Focus>;

  explicit ObsbotRestFocusClient(const std::string& host);
  explicit ObsbotRestFocusClient(std::shared_ptr<ObsbotRestPTZClient> client);

  // Fails with std::invalid_argument for a mode or track mode it does not know.
  runtime::Future<FocusPtr> getFocus();
  // Each step only after the previous one succeeded; a failure ends the series (what was set stays set).
  // Throws std::invalid_argument for a focus of another kind.
  runtime::Future<void> setFocus(const FocusPtr& focus);
  runtime::Future<void> setMode(const std::string& mode);
  runtime::Future<void> setTrackMode(ObsbotAutoFocusTrackMode mode);
  // Sends the point (each coordinate held within 0.01..0.99) of a positional focus; nothing for another.
  runtime::Future<void> setWindowCenter(const FocusPtr& focus);

  // The mode a camera sent, trimmed and in lower case; a JSON fragment holding a quoted "mode" yields that
  // value. Throws std::invalid_argument "OBSBOT focus mode is missing" for none.
  static std::string parseMode(const std::optional<std::string>& text);
  // Throws std::invalid_argument "Unsupported OBSBOT autofocus track mode: <text>".
  static ObsbotAutoFocusTrackMode parseTrackMode(const std::optional<std::string>& text);

 private:
  std::shared_ptr<ObsbotRestPTZClient> client_;
};

}  // namespace tavo::ptz::visca::obsbot
