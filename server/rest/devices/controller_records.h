#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "geometry/ptz_position.h"
#include "ptz/ptz_enums.h"
#include "ptz/ptz_state.h"

namespace tavo::rest {

// A camera's live state as the browser's manual control shows it; every value as the camera state gives it.
struct PtzStateDto {
  double panSpeed = 0.0;
  double tiltSpeed = 0.0;
  double zoomSpeed = 0.0;
  double panAngle = 0.0;
  double tiltAngle = 0.0;
  double horizontalFov = 0.0;
  double frameAspectRatio = 0.0;
  ptz::ConnectionState connectionState = ptz::ConnectionState::DISCONNECTED;
  std::optional<std::string> model;
  // The camera's latest focus update as a FocusDto and its age; null before the first.
  std::optional<nlohmann::ordered_json> focus;
  std::optional<std::int64_t> focusUpdateAgeMillis;
  bool operator==(const PtzStateDto&) const = default;

  // Records `now` as the state's focus-request time first, then reads the state.
  static PtzStateDto fromPtzState(ptz::PTZState& state, std::chrono::system_clock::time_point now);
};

void to_json(nlohmann::ordered_json& json, const PtzStateDto& state);

// The body of a manual move. Return home beats a position, a position beats speeds.
struct PtzControlCommand {
  std::optional<float> panSpeed;
  std::optional<float> tiltSpeed;
  std::optional<float> zoomSpeed;
  // A member missing from the object counts as 0.
  std::optional<geometry::PTZPosition> position;
  std::optional<bool> returnToHome;
  bool operator==(const PtzControlCommand&) const = default;

  // Throws std::invalid_argument (or a JSON type error) for a body of the wrong shape.
  static PtzControlCommand fromJson(const nlohmann::ordered_json& json);
};

// The body of a raw VISCA move, in camera units; pan and tilt come together or not at all.
struct DirectViscaControlCommand {
  std::optional<std::int32_t> pan;
  std::optional<std::int32_t> tilt;
  std::optional<std::int32_t> zoom;
  bool operator==(const DirectViscaControlCommand&) const = default;

  static DirectViscaControlCommand fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tavo::rest
