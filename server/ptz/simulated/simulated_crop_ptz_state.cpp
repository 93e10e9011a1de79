/*
 * Turns the crop window's position and zoom into camera angles and back, and keeps the last copy
 * of the window for readers. update() copies the modifier into the atomics and publishes; the
 * getters convert from those atomics on each call and do not touch the modifier. The static
 * functions run the other way, from a requested angle to window units, and reachablePosition()
 * builds on them to apply the window's limits.
 */
#include "ptz/simulated/simulated_crop_ptz_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/java_text.h"

namespace tavo::ptz::simulated {

namespace {

constexpr double kWholeFrameFov = std::numbers::pi / 2.0;
// tan(pi/4) as double arithmetic gives it; the tilt scale is defined with this value, not with 1.
constexpr double kTanQuarterPi = 0.9999999999999999;

double tiltHalfRange(double aspectRatio) {
  return std::atan(kTanQuarterPi / aspectRatio);
}

}  // namespace

double SimulatedCropPTZState::windowPanOf(double pan) {
  return pan / (kWholeFrameFov / 2.0);
}

double SimulatedCropPTZState::windowTiltOf(double tilt, double aspectRatio) {
  return tilt / tiltHalfRange(aspectRatio);
}

// Zoom 1 belongs to 90 degrees, where the tangent is about 1; 2*atan(0.5) gives zoom 2. Near pi
// the result is almost 0, so callers have to clamp it.
double SimulatedCropPTZState::zoomFactorOf(double fov) {
  return 1.0 / std::tan(fov / 2.0);
}

geometry::PTZPosition SimulatedCropPTZState::reachablePosition(double pan, double tilt, double fov,
                                                               double aspectRatio) {
  const double zoom = zoomFactorOf(fov);
  const double reachableZoom = std::clamp(zoom, input::PTZSourceModifier::kMinZoom, input::PTZSourceModifier::kMaxZoom);
  // The room left on each side of the centre, as a fraction of the frame: 0 at zoom 1, 0.25 at
  // zoom 2, 0.4 at zoom 5. A pan of 0.5 rad at zoom 2 is 0.64 in window units, is cut to 0.25 and
  // comes back as pi/16.
  const double limit = (1.0 - 1.0 / reachableZoom) / 2.0;
  const double windowPan = windowPanOf(pan);
  const double windowTilt = windowTiltOf(tilt, aspectRatio);
  const double reachablePan = std::clamp(windowPan, -limit, limit);
  const double reachableTilt = std::clamp(windowTilt, -limit, limit);
  // An axis that was not clamped returns the caller's own value, because converting there and back
  // could change its last digits.
  return geometry::PTZPosition(reachablePan == windowPan ? pan : reachablePan * (kWholeFrameFov / 2.0),
                               reachableTilt == windowTilt ? tilt : reachableTilt * tiltHalfRange(aspectRatio),
                               reachableZoom == zoom ? fov : 2.0 * std::atan(1.0 / reachableZoom));
}

void SimulatedCropPTZState::update(const input::PTZSourceModifier& modifier) {
  int width = modifier.frameWidth();
  int height = modifier.frameHeight();
  double aspectRatio = width >= 1 && height >= 1 ? static_cast<double>(width) / height : kDefaultAspectRatio;
  double panPos = modifier.panPos();
  double tiltPos = modifier.tiltPos();
  double zoomPos = modifier.zoomPos();
  double panSpeed = modifier.windowPanSpeed();
  double tiltSpeed = modifier.windowTiltSpeed();
  double zoomSpeed = modifier.windowZoomSpeed();
  bool unchanged = panPos == panPos_.load() && tiltPos == tiltPos_.load() && zoomPos == zoomPos_.load() &&
                   panSpeed == panSpeed_.load() && tiltSpeed == tiltSpeed_.load() && zoomSpeed == zoomSpeed_.load() &&
                   aspectRatio == frameAspectRatio_.load();
  // Five unchanged ticks raise the counter from 0 to 5; the next one fails this test and
  // publishes.
  if (unchanged && unchangedTicks_.load() < kRepublishAfterTicks) {
    unchangedTicks_.fetch_add(1);
    return;
  }
  panPos_.store(panPos);
  tiltPos_.store(tiltPos);
  zoomPos_.store(zoomPos);
  panSpeed_.store(panSpeed);
  tiltSpeed_.store(tiltSpeed);
  zoomSpeed_.store(zoomSpeed);
  frameAspectRatio_.store(aspectRatio);
  unchangedTicks_.store(0);
  // Comes after all the stores, so that whoever is notified reads the new values.
  onUpdateState();
}

std::optional<geometry::PTZPosition> SimulatedCropPTZState::getCurrentPosition() const {
  return geometry::PTZPosition(getPanAngle(), getTiltAngle(), getHorizontalFOV());
}

double SimulatedCropPTZState::getHorizontalFOV() const {
  return 2.0 * std::atan(1.0 / zoomPos_.load());
}

double SimulatedCropPTZState::getPanAngle() const {
  return panPos_.load() * (kWholeFrameFov / 2.0);
}

double SimulatedCropPTZState::getTiltAngle() const {
  return tiltPos_.load() * tiltHalfRange(frameAspectRatio_.load());
}

double SimulatedCropPTZState::getPanSpeed() const {
  return panSpeed_.load() * kWholeFrameFov;
}

double SimulatedCropPTZState::getTiltSpeed() const {
  return tiltSpeed_.load() * 2.0 * tiltHalfRange(frameAspectRatio_.load());
}

bool SimulatedCropPTZState::isCloseToZoomLimit(bool tele) const {
  return tele ? zoomPos_.load() >= 4.6 : zoomPos_.load() <= 1.4;
}

std::string SimulatedCropPTZState::toString() const {
  return core::RecordText("SimulatedCropPTZState", '{', '}')
      .add("panSpeed", panSpeed_.load())
      .add("tiltSpeed", tiltSpeed_.load())
      .add("zoomSpeed", zoomSpeed_.load())
      .add("panPos", panPos_.load())
      .add("tiltPos", tiltPos_.load())
      .add("zoomPos", zoomPos_.load())
      .str();
}

}  // namespace tavo::ptz::simulated
