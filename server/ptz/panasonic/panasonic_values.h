#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/ptz_position.h"
#include "ptz/panasonic/calibration/values/panasonic_ptz_model.h"
#include "ptz/panasonic/commands/panasonic_commands.h"

// Conversions between the Panasonic raw units and the system's: 16-bit pan and tilt positions around
// 0x8000, zoom 0x555 (wide) to 0xFFF (tele), drive speeds 1..99 with 50 standing, preset move speeds and gain
// codes, against radians, radians per second, the horizontal field of view, normalised speeds and decibels.
// Pure functions of their arguments and the model tables; the controller, strategies and state call them.
namespace tavo::ptz::panasonic {

using commands::InstallPosition;
using commands::PresetSpeedTable;

struct PanasonicPan {
  static constexpr std::int32_t kMin = 0x2D09;
  static constexpr std::int32_t kCentre = 0x8000;
  static constexpr std::int32_t kMax = 0xD2F5;

  // Positive angles give raw values below the centre; HANGING mirrors. Any angle beyond ±175° ends at the
  // range's edge, NaN at the centre.
  static std::int32_t fromRad(double angle, InstallPosition position);
  static double toRad(std::int32_t raw, InstallPosition position);
  static std::int32_t fromRadPerSecond(double speed, PanasonicPTZModel model);
  // Throws std::invalid_argument "Raw speed must be between 1 and 99".
  static double toRadPerSecond(std::int32_t raw, PanasonicPTZModel model);
};

struct PanasonicTilt {
  // Models of the narrow range (0x5555..0x8E38, 120°); the others turn over 0x1C71..0x8E38 (240°).
  static bool hasNarrowRange(PanasonicPTZModel model);
  static std::int32_t fromRad(double angle, PanasonicPTZModel model, InstallPosition position);
  static double toRad(std::int32_t raw, PanasonicPTZModel model, InstallPosition position);
  static std::int32_t fromRadPerSecond(double speed, PanasonicPTZModel model);
  static double toRadPerSecond(std::int32_t raw, PanasonicPTZModel model);
};

struct PanasonicZoom {
  static constexpr std::int32_t kWide = 0x555;
  static constexpr std::int32_t kTele = 0xFFF;

  static double toHorizontalFOV(std::int32_t raw, PanasonicPTZModel model);
  static std::int32_t fromHorizontalFOV(double fov, PanasonicPTZModel model);
  static std::int32_t fromNormalizedSpeed(double speed, PanasonicPTZModel model);
  static double toNormalizedSpeed(std::int32_t raw, PanasonicPTZModel model);
};

// Where a move to this target ends once pan, tilt and zoom are held to their raw ranges: each axis as asked
// unless its rounded raw value lies beyond the range, then the range's end.
geometry::PTZPosition reachablePosition(double pan, double tilt, double fov, PanasonicPTZModel model,
                                        InstallPosition position);

// A preset move speed: the speed table and a speed 0..29 within it.
struct PresetSpeed {
  PresetSpeedTable table;
  std::int32_t speed;

  bool operator==(const PresetSpeed&) const = default;
  std::int32_t hashCode() const { return 31 * static_cast<std::int32_t>(table) + speed; }
  // "PresetSpeed[table=FAST, speed=19]"
  std::string toString() const;
};

struct PanasonicPresetSpeed {
  // Up to 0.5 the SLOW table (speeds 0..29), above it FAST (8..29). Throws std::invalid_argument
  // "Normalized speed must be between 0 and 1" outside 0..1 and for NaN.
  static PresetSpeed fromNormalizedSpeed(double speed);
};

struct PanasonicGain {
  static constexpr std::int32_t kAutomatic = 0x80;

  // None is automatic; otherwise the code of the nearest gain the model offers, within its range.
  static std::int32_t fromDecibels(std::optional<double> decibels, PanasonicPTZModel model);
  // None for the automatic code, else code - 8 dB.
  static std::optional<double> toDecibels(std::int32_t code);
};

}  // namespace tavo::ptz::panasonic
