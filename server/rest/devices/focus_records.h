#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <variant>

#include "ptz/focus.h"
#include "ptz/visca/obsbot/obsbot_values.h"

namespace tavo::rest {

using ptz::visca::obsbot::ObsbotAutoFocusTrackMode;

// Manual focus at a motor position, a fraction of the motor's range.
struct ManualFocusDto {
  double position = 0;
  bool operator==(const ManualFocusDto&) const = default;
};

// A single autofocus on a point of the picture (fractions of its width and height).
struct StaticAutoFocusDto {
  double x = 0;
  double y = 0;
  ObsbotAutoFocusTrackMode trackMode = ObsbotAutoFocusTrackMode::GLOBAL;
  bool operator==(const StaticAutoFocusDto&) const = default;
};

// A continuous autofocus that keeps refocusing on a point.
struct ContinuousAutoFocusDto {
  double x = 0;
  double y = 0;
  ObsbotAutoFocusTrackMode trackMode = ObsbotAutoFocusTrackMode::GLOBAL;
  bool operator==(const ContinuousAutoFocusDto&) const = default;
};

// The REST form of a camera's focus: "type" ("MANUAL", "STATIC_AUTO", "CONTINUOUS_AUTO") first, then the
// kind's members. No range checks: the camera control clamps what it sends.
using FocusDto = std::variant<ManualFocusDto, StaticAutoFocusDto, ContinuousAutoFocusDto>;

// Missing numbers read as 0, a missing or null trackMode as GLOBAL. Throws std::invalid_argument for another
// type, a member of the wrong JSON type or an unknown track mode.
FocusDto focusDtoFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json toJson(const FocusDto& focus);

std::shared_ptr<const ptz::Focus> toFocus(const FocusDto& focus);
// Throws std::invalid_argument "Unsupported focus value: <kind>" for a focus of no OBSBOT kind and not
// positional, std::invalid_argument for none.
FocusDto fromFocus(const ptz::Focus* focus);

}  // namespace tavo::rest
