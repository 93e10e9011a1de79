/*
 * Converts between raw camera units and radians, speeds, fields of view and decibels. Pan and tilt
 * positions are linear maps with fixed ranges, while speeds and zoom go through the calibration
 * tables of the model. Conversions to raw position values round first and then clamp to the range,
 * whereas those from raw positions accept whatever they are given. reachablePosition builds on the
 * same unclamped helpers to tell which axes a move would have to cut short.
 */
#include "ptz/panasonic/panasonic_values.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/array_utils.h"
#include "core/int_conversion.h"
#include "ptz/calibration_values.h"
#include "ptz/panasonic/calibration/values/calibration_values.h"

namespace tavo::ptz::panasonic {
namespace {

using calibration::CalibrationData;
using Model = PanasonicPTZModel;

constexpr double kPanHalfRange = 3.0543261909900767;  // 175 degrees
// 0x8000 - 0x2D09 is 21239 but 0xD2F5 - 0x8000 is 21237, so each side needs its own scale for both
// edges to come out at exactly 175 degrees.
constexpr double kPanStepsLow = 21239;                // from the centre down to 0x2D09
constexpr double kPanStepsHigh = 21237;               // from the centre up to 0xD2F5

// steps must equal max - min and span must be the angle those steps cover, or the two directions
// of the conversion drift apart.
struct TiltRange {
  std::int32_t min;
  std::int32_t max;
  double steps;
  double span;    // radians
  double offset;  // radians at the range's low end
};

// From 90 degrees at 0x5555 down to -30 at 0x8E38 for a desktop camera.
constexpr TiltRange kNarrowTilt{0x5555, 0x8E38, 14563, 2.0943951023931953, 1.5707963267948966};
// Shares the upper end with the narrow range but starts at 210 degrees, so the span is 240 while
// the degrees per step stay nearly the same.
constexpr TiltRange kWideTilt{0x1C71, 0x8E38, 29127, 4.1887902047863905, 3.6651914291880923};

const TiltRange& tiltRangeOf(Model model) {
  return PanasonicTilt::hasNarrowRange(model) ? kNarrowTilt : kWideTilt;
}

// The clamp runs on 64 bits, before the narrowing cast, so a large rounded value cannot lose its
// upper bits and land inside the range.
std::int32_t clampedRound(double value, std::int32_t min, std::int32_t max) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(core::roundToLong(value), min, max));
}

// Rounded and saturated in 32 bits before the centre is added, so a huge angle ends at the edge instead of
// wrapping round to the other side.
std::int64_t askedPanRaw(double angle, InstallPosition position) {
  if (position == InstallPosition::HANGING) angle = -angle;
  // 90 degrees is 10922.9 steps, rounded to -10923, which gives 32768 - 10923 = 21845, or 0x5555.
  // The sum is 64 bits wide because a saturated 32-bit count plus the centre would overflow.
  if (angle > 0) return std::int64_t{core::roundToInt(angle * -kPanStepsLow / kPanHalfRange)} + PanasonicPan::kCentre;
  if (angle < 0) return std::int64_t{core::roundToInt(angle * -kPanStepsHigh / kPanHalfRange)} + PanasonicPan::kCentre;
  // Reached for zero and also for NaN, since both comparisons above are false for it.
  return PanasonicPan::kCentre;
}

// Left unrounded and unclamped so that callers can compare it with the range. On a desktop narrow
// model 30 degrees becomes (-30 + 90) * 14563 / 120 + 21845 = 29126.5, which fromRad rounds to
// 29127.
double askedTiltRaw(double angle, const TiltRange& range, InstallPosition position) {
  if (position == InstallPosition::DESKTOP) angle = -angle;
  return (angle + range.offset) * range.steps / range.span + range.min;
}

// Both ends belong to the range.
bool beyond(std::int64_t raw, std::int32_t min, std::int32_t max) {
  return raw < min || raw > max;
}

// The search needs an ascending table; its index counts from 0 and raw speeds from 1, so the
// standing entry at index 49 is raw 50. Values past either end take the end entry.
std::int32_t closestSpeed(double value, std::span<const double> table) {
  return core::ArrayUtils::binarySearchClosest(value, table) + 1;
}

double tableSpeed(std::int32_t raw, std::span<const double> table) {
  // Checked before the subtraction, because raw 0 would turn into a huge unsigned index.
  if (raw < 1 || raw > 99) throw std::invalid_argument("Raw speed must be between 1 and 99");
  return table[static_cast<std::size_t>(raw - 1)];
}

}  // namespace

std::int32_t PanasonicPan::fromRad(double angle, InstallPosition position) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(askedPanRaw(angle, position), kMin, kMax));
}

// The raw value is not held to kMin..kMax: one outside gives an angle beyond 175 degrees.
double PanasonicPan::toRad(std::int32_t raw, InstallPosition position) {
  double angle = 0.0;
  if (raw < kCentre) {
    angle = (kCentre - raw) * kPanHalfRange / kPanStepsLow;
  } else if (raw > kCentre) {
    angle = (raw - kCentre) * -kPanHalfRange / kPanStepsHigh;
  }
  return position == InstallPosition::HANGING ? -angle : angle;
}

std::int32_t PanasonicPan::fromRadPerSecond(double speed, PanasonicPTZModel model) {
  return closestSpeed(speed, CalibrationData::getCalibrationValues(model).getPanSpeeds());
}

double PanasonicPan::toRadPerSecond(std::int32_t raw, PanasonicPTZModel model) {
  return tableSpeed(raw, CalibrationData::getCalibrationValues(model).getPanSpeeds());
}

bool PanasonicTilt::hasNarrowRange(PanasonicPTZModel model) {
  // Decided on the reference model, so a model that is not listed, such as AW_UN70, still gets the
  // narrow range through the one it refers to. A new model whose reference is not listed falls
  // into the wide range.
  switch (getReferenceModel(model)) {
    case Model::AW_HE70:
    case Model::AW_HE75:
    case Model::AW_HE50:
    case Model::AW_HE60:
    case Model::AW_UE80:
    case Model::AW_UE50:
    case Model::AW_UE70:
      return true;
    default:
      return false;
  }
}

std::int32_t PanasonicTilt::fromRad(double angle, PanasonicPTZModel model, InstallPosition position) {
  const auto& range = tiltRangeOf(model);
  return clampedRound(askedTiltRaw(angle, range, position), range.min, range.max);
}

double PanasonicTilt::toRad(std::int32_t raw, PanasonicPTZModel model, InstallPosition position) {
  const auto& range = tiltRangeOf(model);
  // The inverse of askedTiltRaw: raw grows as a desktop camera's angle falls, so the low end gives
  // the full offset. For a hanging camera the result changes sign.
  double angle = range.offset - (raw - range.min) * range.span / range.steps;
  return position == InstallPosition::HANGING ? -angle : angle;
}

std::int32_t PanasonicTilt::fromRadPerSecond(double speed, PanasonicPTZModel model) {
  return closestSpeed(speed, CalibrationData::getCalibrationValues(model).getTiltSpeeds());
}

double PanasonicTilt::toRadPerSecond(std::int32_t raw, PanasonicPTZModel model) {
  return tableSpeed(raw, CalibrationData::getCalibrationValues(model).getTiltSpeeds());
}

double PanasonicZoom::toHorizontalFOV(std::int32_t raw, PanasonicPTZModel model) {
  return CalibrationData::getCalibrationValues(model).getFovMapping().forward(raw);
}

std::int32_t PanasonicZoom::fromHorizontalFOV(double fov, PanasonicPTZModel model) {
  // The mapping may answer beyond the lens for a very wide or narrow angle; the clamp then picks
  // 0x555 or 0xFFF.
  return clampedRound(CalibrationData::getCalibrationValues(model).getFovMapping().inverse(fov), kWide, kTele);
}

std::int32_t PanasonicZoom::fromNormalizedSpeed(double speed, PanasonicPTZModel model) {
  return closestSpeed(speed, CalibrationData::getCalibrationValues(model).getZoomSpeeds());
}

double PanasonicZoom::toNormalizedSpeed(std::int32_t raw, PanasonicPTZModel model) {
  return tableSpeed(raw, CalibrationData::getCalibrationValues(model).getZoomSpeeds());
}

geometry::PTZPosition reachablePosition(double pan, double tilt, double fov, PanasonicPTZModel model,
                                        InstallPosition position) {
  // Tested on the raw value before clamping, since fromRad has already hidden the excess. 190
  // degrees asks for raw 9709, below 11529, and so becomes 175 degrees. An angle inside the range
  // is kept as given, without being rounded to a step.
  if (beyond(askedPanRaw(pan, position), PanasonicPan::kMin, PanasonicPan::kMax)) {
    pan = PanasonicPan::toRad(PanasonicPan::fromRad(pan, position), position);
  }
  const auto& range = tiltRangeOf(model);
  // Rounded in the same way as fromRad does it, so a tilt less than half a step past the edge
  // still counts as inside.
  if (beyond(core::roundToLong(askedTiltRaw(tilt, range, position)), range.min, range.max)) {
    tilt = PanasonicTilt::toRad(PanasonicTilt::fromRad(tilt, model, position), model, position);
  }
  const auto& zoomMapping = CalibrationData::getCalibrationValues(model).getFovMapping();
  if (beyond(core::roundToLong(zoomMapping.inverse(fov)), PanasonicZoom::kWide, PanasonicZoom::kTele)) {
    fov = PanasonicZoom::toHorizontalFOV(PanasonicZoom::fromHorizontalFOV(fov, model), model);
  } else {
    // Unlike pan and tilt, a field of view within the range is also passed through the model's
    // mapping.
    fov = reachableThrough(zoomMapping, fov);
  }
  return geometry::PTZPosition(pan, tilt, fov);
}

std::string PresetSpeed::toString() const {
  return "PresetSpeed[table=" + std::string(commands::nameOf(table)) + ", speed=" + std::to_string(speed) + "]";
}

PresetSpeed PanasonicPresetSpeed::fromNormalizedSpeed(double speed) {
  // Written as a negated range test so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(speed >= 0.0 && speed <= 1.0)) throw std::invalid_argument("Normalized speed must be between 0 and 1");
  // 0.01 gives 0.58 and so speed 1; 0.5 gives 29, the top of the table.
  if (speed <= 0.5) return {PresetSpeedTable::SLOW, core::roundToInt(speed * 2 * 29)};
  // The upper half is spread over 21 steps starting at 8: 0.75 gives 10.5, rounded to 11, and so
  // 19. Just above 0.5 the number drops from 29 to 8 because the table changes.
  return {PresetSpeedTable::FAST, core::roundToInt((speed - 0.5) * 2 * 21) + 8};
}

std::int32_t PanasonicGain::fromDecibels(std::optional<double> decibels, PanasonicPTZModel model) {
  // The clamped codes below end at 56 at the latest, so none of them can be mistaken for the
  // automatic code.
  if (!decibels) return kAutomatic;
  double dB = *decibels;
  // Rounds to whole steps of 3 dB before adding the 8 that stands for 0 dB: 10 dB becomes 3 steps,
  // 9 dB, code 17. The 64-bit arithmetic keeps a saturated count from overflowing when it is
  // multiplied.
  auto inThreeDecibelSteps = [dB](std::int32_t min, std::int32_t max) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{core::roundToInt(dB / 3)} * 3 + 8, min, max));
  };
  auto inDecibels = [dB](std::int32_t min, std::int32_t max) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{core::roundToInt(dB)} + 8, min, max));
  };
  // Matched on the model itself, not on its reference model as the tilt range is, so AW_UE155
  // takes the default range.
  switch (model) {
    case Model::AW_HE40:
    case Model::AW_HE42:
    case Model::AW_UE70:
      return inThreeDecibelSteps(8, 56);
    case Model::AW_HE50:
    case Model::AW_HE60:
      return inThreeDecibelSteps(8, 26);
    case Model::AW_HE120:
      return inDecibels(8, 26);
    case Model::AW_HE130:
      return inDecibels(8, 44);
    case Model::AW_UE150:
    case Model::AW_HR140:
      // The low end 5 stands for -3 dB; the other ranges start at 8, which is 0 dB.
      return inDecibels(5, 50);
    default:
      return inDecibels(8, 50);
  }
}

std::optional<double> PanasonicGain::toDecibels(std::int32_t code) {
  // Must come before the subtraction, or automatic would read as 120 dB. Other codes are not
  // checked against any model's range.
  if (code == kAutomatic) return std::nullopt;
  return static_cast<double>(code - 8);
}

}  // namespace tavo::ptz::panasonic
