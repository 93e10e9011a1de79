/*
 * Stores and serves the readings a test sets. Position and model name go through the mutex, the
 * speeds through separate atomics, and the angle and field-of-view getters all derive from
 * getCurrentPosition(), falling back to zero without a position.
 */
#include "ptz/testing/settable_ptz_state.h"

namespace tavo::ptz::testing {

void SettablePTZState::setPosition(std::optional<geometry::PTZPosition> position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

void SettablePTZState::setSpeeds(double pan, double tilt, double zoom) {
  // These are three independent stores: a reader on another thread may see the new pan speed with
  // the old tilt speed.
  panSpeed_.store(pan);
  tiltSpeed_.store(tilt);
  zoomSpeed_.store(zoom);
}

void SettablePTZState::setModelName(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  modelName_ = std::move(name);
}

void SettablePTZState::publish(const geometry::PTZPosition& position) {
  // The position is stored and the lock released before the announcement, so whatever
  // onUpdateState() runs can read the new position without blocking on mutex_.
  setPosition(position);
  onUpdateState();
}

std::optional<geometry::PTZPosition> SettablePTZState::getCurrentPosition() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::optional<std::string> SettablePTZState::getModelName() const {
  std::lock_guard lock(mutex_);
  return modelName_;
}

double SettablePTZState::getHorizontalFOV() const {
  auto position = getCurrentPosition();
  return position ? position->fov() : 0.0;
}

double SettablePTZState::getPanAngle() const {
  auto position = getCurrentPosition();
  return position ? position->pan() : 0.0;
}

geometry::PTZPosition SettablePTZState::getPanTiltFov() const {
  return getCurrentPosition().value_or(geometry::PTZPosition(0.0, 0.0, 0.0));
}

double SettablePTZState::getTiltAngle() const {
  auto position = getCurrentPosition();
  return position ? position->tilt() : 0.0;
}

}  // namespace tavo::ptz::testing
