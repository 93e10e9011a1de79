/*
 * Turns three axis speeds into one sensitivity. Each speed loses its sign and is smoothed on its
 * own, the largest is mapped linearly onto a multiplier, and the product with the base is clamped.
 * The smoothed values carry over between updates, so an output depends on the earlier samples and
 * their times too.
 */
#include "director/horse/adaptive_sensitivity.h"

#include <algorithm>
#include <cmath>

namespace tavo::director {
namespace {

constexpr float kRate = 0.3f;
// At or below this speed the horse counts as still and gets the lowest multiplier.
constexpr float kMinSpeed = 0.01f;
constexpr float kMaxSpeed = 0.4f;
constexpr float kMinSensitivity = 0.2f;
constexpr float kMaxSensitivity = 0.8f;

// The sign is dropped before smoothing, so swings to the left and right do not cancel out.
void feed(tracking::TrackingValue& value, double speed, std::int64_t nanos) {
  if (std::isfinite(speed)) value.update(std::fabs(speed), nanos);
}

}  // namespace

// A strength of 0.5 gives multipliers from 0.5 to 2.0, and 0 gives exactly 1 throughout. The base
// is clamped here already, so 0.1 counts as 0.2 before it is multiplied.
AdaptiveSensitivity::AdaptiveSensitivity(float sensitivity, float adaptivityStrength)
    : panSpeed_(kRate),
      tiltSpeed_(kRate),
      zoomSpeed_(kRate),
      speedRange_(kMinSpeed, kMaxSpeed, false),
      multiplierRange_(1.0f - adaptivityStrength, 1.0f + 2.0f * adaptivityStrength, false),
      baseSensitivity_(std::clamp(sensitivity, kMinSensitivity, kMaxSensitivity)) {}

double AdaptiveSensitivity::update(double panSpeed, double tiltSpeed, double zoomSpeed, std::int64_t nanos) {
  feed(panSpeed_, panSpeed, nanos);
  feed(tiltSpeed_, tiltSpeed, nanos);
  feed(zoomSpeed_, zoomSpeed, nanos);
  lastMaxSpeed_ = std::max({panSpeed_.value(), tiltSpeed_.value(), zoomSpeed_.value()});
  // For example, 0.205 rad/s lies halfway between 0.01 and 0.4, which at strength 0.5 gives a
  // multiplier of 1.25.
  const float normalized =
      speedRange_.scaleToNormalized(std::clamp(static_cast<float>(lastMaxSpeed_), kMinSpeed, kMaxSpeed));
  const float multiplier = multiplierRange_.scaleToRange(normalized);
  lastSensitivityMultiplier_ = multiplier;
  lastOutputSensitivity_ = std::clamp(multiplier * baseSensitivity_, kMinSensitivity, kMaxSensitivity);
  return lastOutputSensitivity_;
}

}  // namespace tavo::director
