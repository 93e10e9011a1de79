#pragma once

#include <nlohmann/json_fwd.hpp>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "geometry/ptz_position.h"

namespace tavo::geometry {

// JSON forms of the value types, found by nlohmann's argument lookup (json j = position; j.get<BorderLimits>()).
// Objects whose keys are the component names; reading ignores other keys and takes a missing or null number as
// 0.0 and a missing or null flag as false. A value of the wrong JSON type, an unknown enumeration name (matched
// exactly) and BorderLimits that break their invariant throw std::invalid_argument.

void to_json(nlohmann::json& json, const PTZPosition& value);
void from_json(const nlohmann::json& json, PTZPosition& value);

void to_json(nlohmann::json& json, const Point& value);
void from_json(const nlohmann::json& json, Point& value);

void to_json(nlohmann::json& json, const BorderLimits& value);
void from_json(const nlohmann::json& json, BorderLimits& value);

void to_json(nlohmann::json& json, const BlockedAxes& value);
void from_json(const nlohmann::json& json, BlockedAxes& value);

void to_json(nlohmann::json& json, const CoursePoint& value);
void from_json(const nlohmann::json& json, CoursePoint& value);

void to_json(nlohmann::json& json, ShotSize value);
void from_json(const nlohmann::json& json, ShotSize& value);

void to_json(nlohmann::json& json, PanicBehaviorType value);
void from_json(const nlohmann::json& json, PanicBehaviorType& value);

void to_json(nlohmann::json& json, AutoMoveVariant value);
void from_json(const nlohmann::json& json, AutoMoveVariant& value);

}  // namespace tavo::geometry
