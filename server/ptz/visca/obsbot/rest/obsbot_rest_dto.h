#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavo::ptz::visca::obsbot {

// The JSON bodies of the camera's HTTP interface. Reading ignores unknown keys and takes 0, false or none for
// a missing one; a member of the wrong type throws std::invalid_argument.

struct GimbalControlRequest {
  bool stop = false;
  double pitch = 0;
  double roll = 0;
  double yaw = 0;
  bool operator==(const GimbalControlRequest&) const = default;
  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

struct ZoomRequest {
  double ratio = 0;
  std::int32_t speed = 0;
  bool operator==(const ZoomRequest&) const = default;
  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

// Both the focus mode and the autofocus track mode.
struct TrackMode {
  std::optional<std::string> mode;
  bool operator==(const TrackMode&) const = default;
  nlohmann::ordered_json toJson() const;
  static TrackMode fromJson(const nlohmann::json& json);
  std::string toString() const;
};

struct FocusMotorPosition {
  std::int32_t position = 0;
  bool operator==(const FocusMotorPosition&) const = default;
  nlohmann::ordered_json toJson() const;
  static FocusMotorPosition fromJson(const nlohmann::json& json);
  std::string toString() const;
};

struct FocusWindowCenter {
  double x = 0;
  double y = 0;
  bool operator==(const FocusWindowCenter&) const = default;
  nlohmann::ordered_json toJson() const;
  static FocusWindowCenter fromJson(const nlohmann::json& json);
  std::string toString() const;
};

}  // namespace tavo::ptz::visca::obsbot
