/*
 * Converts between raw camera units and physical ones for the camera models. Positions go through
 * the subclass's mappings, forward for reading and inverse plus rounding for sending. Speeds take
 * one of two paths: a fixed table per axis indexed by step, or interpolation in a zoom-by-step
 * table at the zoom last stored with setRawZoomPosition. That stored zoom is the one piece of
 * state that changes here, so it has to be updated before a zoom-dependent speed conversion is
 * meant to follow it.
 */
#include "ptz/calibration_values.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/array_utils.h"
#include "core/int_conversion.h"

namespace tavo::ptz {

namespace {

double speedOfStep(std::span<const double> speeds, std::int32_t rawSpeed) {
  // Checked first because an empty table would make `last` -1 and give std::clamp an upper bound
  // below its lower one, which is undefined.
  if (speeds.empty()) throw std::invalid_argument("Speed table must not be empty.");
  auto last = static_cast<std::int64_t>(speeds.size()) - 1;
  // Widened to 64 bits before subtracting, so the smallest 32-bit step cannot overflow. With four
  // speeds, step 0 gives -1 and clamps to element 0, step 3 gives element 2, and step 99 gives 98
  // and clamps to element 3.
  auto index = std::clamp(static_cast<std::int64_t>(rawSpeed) - 1, std::int64_t{0}, last);
  return speeds[static_cast<std::size_t>(index)];
}

std::int32_t stepOfSpeed(std::span<const double> speeds, double radPerSecond) {
  // The search yields a position counted from 0 and steps count from 1, hence the addition.
  return core::ArrayUtils::binarySearchClosest(radPerSecond, speeds) + 1;
}

}  // namespace

double reachableThrough(const core::Bijunction& mapping, double value) {
  const double raw = mapping.inverse(value);
  const double reached = mapping.forward(raw);
  // The mapping holds nothing beyond its ends, so the angle of half a raw step there comes from the one side
  // that still moves; a value within it rounds to the end's raw value anyway.
  const double halfStep =
      std::max(std::abs(mapping.forward(raw + 0.5) - reached), std::abs(mapping.forward(raw - 0.5) - reached));
  // Take a pan table ending at 2.967 for raw -8704, about 0.00034 per raw step, so half a step is
  // about 0.00017. A target of 2.96702 is 0.00002 away and comes back unchanged; 3.0 is 0.033 away
  // and becomes 2.967. Inside the range the target itself is returned, free of the round trip's
  // floating-point error.
  return std::abs(value - reached) <= halfStep ? value : reached;
}

double CalibrationValues::fovFromRawPosition(std::int32_t raw) const {
  return getFovMapping().forward(raw);
}

std::int32_t CalibrationValues::fovToRawPosition(double fov) const {
  return core::roundToInt(getFovMapping().inverse(fov));
}

double CalibrationValues::panFromRawPosition(std::int32_t raw) const {
  return getPanMapping().forward(raw);
}

std::int32_t CalibrationValues::panToRawPosition(double pan) const {
  return core::roundToInt(getPanMapping().inverse(pan));
}

double CalibrationValues::tiltFromRawPosition(std::int32_t raw) const {
  return getTiltMapping().forward(raw);
}

std::int32_t CalibrationValues::tiltToRawPosition(double tilt) const {
  return core::roundToInt(getTiltMapping().inverse(tilt));
}

geometry::PTZPosition CalibrationValues::reachablePosition(double pan, double tilt, double fov) const {
  // The axes are limited independently, so a pan beyond its table leaves tilt and field of view as
  // requested.
  return geometry::PTZPosition(reachableThrough(getPanMapping(), pan), reachableThrough(getTiltMapping(), tilt),
                               reachableThrough(getFovMapping(), fov));
}

double FovIndependentCalibrationValues::panFromRawSpeed(std::int32_t rawSpeed) const {
  return speedOfStep(getPanSpeeds(), rawSpeed);
}

double FovIndependentCalibrationValues::tiltFromRawSpeed(std::int32_t rawSpeed) const {
  return speedOfStep(getTiltSpeeds(), rawSpeed);
}

std::int32_t FovIndependentCalibrationValues::panToRawSpeed(double radPerSecond) const {
  return stepOfSpeed(getPanSpeeds(), radPerSecond);
}

std::int32_t FovIndependentCalibrationValues::tiltToRawSpeed(double radPerSecond) const {
  return stepOfSpeed(getTiltSpeeds(), radPerSecond);
}

FovDependentCalibrationValues::FovDependentCalibrationValues(ZoomPTInterpolator panInterpolator,
                                                             ZoomPTInterpolator tiltInterpolator,
                                                             std::int32_t minRawZoom, std::int32_t maxRawZoom,
                                                             std::int32_t defaultRawZoom)
    : panInterpolator_(std::move(panInterpolator)),
      tiltInterpolator_(std::move(tiltInterpolator)),
      minRawZoom_(minRawZoom),
      maxRawZoom_(maxRawZoom),
      rawZoomPosition_(defaultRawZoom) {
  // setRawZoomPosition clamps to these bounds, and std::clamp is undefined for a reversed pair.
  // The starting zoom is stored as given; clamping applies to later updates.
  if (minRawZoom > maxRawZoom) throw std::invalid_argument("minRawZoom must not exceed maxRawZoom");
}

void FovDependentCalibrationValues::setRawZoomPosition(std::int32_t raw) {
  rawZoomPosition_.store(std::clamp(raw, minRawZoom_, maxRawZoom_));
}

double FovDependentCalibrationValues::panFromRawSpeed(std::int32_t rawSpeed) const {
  // The zoom is loaded once per conversion, so one result never mixes two zooms. The interpolators
  // are const, which leaves the atomic as the only member shared between threads that changes.
  return panInterpolator_.interpolateValue(rawZoomPosition_.load(), rawSpeed);
}

std::int32_t FovDependentCalibrationValues::panToRawSpeed(double radPerSecond) const {
  // The interpolated step is fractional and is rounded to a whole one: 1.5 becomes 2.
  return core::roundToInt(panInterpolator_.interpolateRawValue(rawZoomPosition_.load(), radPerSecond));
}

double FovDependentCalibrationValues::tiltFromRawSpeed(std::int32_t rawSpeed) const {
  return tiltInterpolator_.interpolateValue(rawZoomPosition_.load(), rawSpeed);
}

std::int32_t FovDependentCalibrationValues::tiltToRawSpeed(double radPerSecond) const {
  return core::roundToInt(tiltInterpolator_.interpolateRawValue(rawZoomPosition_.load(), radPerSecond));
}

}  // namespace tavo::ptz
