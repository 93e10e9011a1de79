/*
 * Decides whether a camera could take a position, or an angle in degrees, and words the reason
 * when it could not. Both public functions send their numbers through one classifier and build
 * text only once a fault is found. Radians and degrees differ just in the full-turn limit passed
 * in.
 */
#include "geometry/impossible_position.h"

#include <cmath>
#include <numbers>

#include "core/java_text.h"

namespace tavo::geometry {
namespace {

enum class AxisFault { kNone, kNotFinite, kNotAboveZero, kBeyondFullTurn };

AxisFault faultOf(const std::optional<double>& value, bool aboveZero, double fullTurn = 2 * std::numbers::pi) {
  // Within a full turn is also finite, so a possible value passes this one test.
  if (!value || (std::abs(*value) <= fullTurn && (!aboveZero || *value > 0))) return AxisFault::kNone;
  // NaN fails every comparison above and lands here. Testing this before the sign makes a field of
  // view of minus infinity "not a finite number" instead of "not above 0".
  if (!std::isfinite(*value)) return AxisFault::kNotFinite;
  if (aboveZero && *value <= 0) return AxisFault::kNotAboveZero;
  return AxisFault::kBeyondFullTurn;
}

std::string textOf(std::string_view axis, double value, AxisFault fault) {
  std::string text(axis);
  if (fault == AxisFault::kNotFinite) return text + " is not a finite number";
  text += " " + core::formatDouble(value);
  return text + (fault == AxisFault::kNotAboveZero ? " is not above 0" : " is beyond a full turn");
}

}  // namespace

std::optional<std::string> impossiblePosition(const std::optional<double>& pan, const std::optional<double>& tilt,
                                              const std::optional<double>& fov, const PositionAxisNames& names) {
  struct Axis {
    std::string_view name;
    const std::optional<double>& value;
    bool aboveZero;
  };
  const Axis axes[] = {{names.pan, pan, false}, {names.tilt, tilt, false}, {names.fov, fov, true}};
  for (const auto& [name, value, aboveZero] : axes) {
    // A fault implies a present value, because an absent one yields kNone; that is what permits
    // the dereference.
    if (const auto fault = faultOf(value, aboveZero); fault != AxisFault::kNone) return textOf(name, *value, fault);
  }
  return std::nullopt;
}

std::optional<std::string> impossibleAngleInDegrees(double degrees, std::string_view name) {
  constexpr double kFullTurnDegrees = 360.0;
  if (const auto fault = faultOf(degrees, false, kFullTurnDegrees); fault != AxisFault::kNone) {
    return textOf(name, degrees, fault);
  }
  return std::nullopt;
}

}  // namespace tavo::geometry
