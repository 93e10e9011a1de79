/*
 * Backs the readings of a PTZState with plain settable values that threads may share: single
 * values are atomics, while the optional position and model name share a mutex. The setters only
 * store; publish() also calls onUpdateState(), so a test decides when a change is announced.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "ptz/ptz_state.h"

namespace tavo::ptz::testing {

// A camera state whose every reading a test sets; publish() announces it like a camera read would.
class SettablePTZState : public PTZState {
 public:
  using PTZState::PTZState;

  // Passing nullopt clears the position, after which the angle and field-of-view getters answer
  // 0.0.
  void setPosition(std::optional<geometry::PTZPosition> position);
  void setSpeeds(double pan, double tilt, double zoom);
  void setConnectionState(ConnectionState state) { connection_.store(state); }
  void setFrameAspectRatio(double ratio) { aspectRatio_.store(ratio); }
  void setModelName(std::optional<std::string> name);
  // Each end of the zoom range has its own flag: setCloseToZoomLimit(true, true) changes what
  // isCloseToZoomLimit(true) answers and leaves isCloseToZoomLimit(false) as it was.
  void setCloseToZoomLimit(bool tele, bool close) { (tele ? closeToTele_ : closeToWide_).store(close); }
  // Sets the position and publishes.
  void publish(const geometry::PTZPosition& position);

  // PTZState
  ConnectionState getConnectionState() const override { return connection_.load(); }
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getFrameAspectRatio() const override { return aspectRatio_.load(); }
  double getHorizontalFOV() const override;
  std::optional<std::string> getModelName() const override;
  double getPanAngle() const override;
  // Answers pan, tilt and fov 0 when no position is set, so only getCurrentPosition() tells an
  // unset position from one at zero.
  geometry::PTZPosition getPanTiltFov() const override;
  double getPanSpeed() const override { return panSpeed_.load(); }
  double getTiltAngle() const override;
  double getTiltSpeed() const override { return tiltSpeed_.load(); }
  double getZoomSpeed() const override { return zoomSpeed_.load(); }
  bool isCloseToZoomLimit(bool tele) const override { return (tele ? closeToTele_ : closeToWide_).load(); }

 private:
  // Guards position_ and modelName_ only; mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::optional<geometry::PTZPosition> position_;
  std::optional<std::string> modelName_;
  std::atomic<ConnectionState> connection_{ConnectionState::CONNECTED};
  std::atomic<double> aspectRatio_{kDefaultAspectRatio};
  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};
  std::atomic<bool> closeToTele_{false};
  std::atomic<bool> closeToWide_{false};
};

}  // namespace tavo::ptz::testing
