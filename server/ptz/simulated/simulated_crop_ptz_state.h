#pragma once

#include <atomic>
#include <string>

#include "input/ptz_source_modifier.h"
#include "ptz/ptz_state.h"

namespace tavo::ptz::simulated {

// The state of the simulated crop camera: a copy of the crop window's position and speeds, turned into the
// angles of a camera whose whole picture spans 90 degrees. The periodic tick (and each refresh) copies the
// modifier; every value is atomic because ticks also run on refresh subscribers' threads.
class SimulatedCropPTZState : public PTZState {
 public:
  using PTZState::PTZState;

  // One tick: copies the window and publishes when anything changed, or on every sixth unchanged tick.
  void update(const input::PTZSourceModifier& modifier);

  // PTZState
  ConnectionState getConnectionState() const override { return ConnectionState::CONNECTED; }
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getFrameAspectRatio() const override { return frameAspectRatio_.load(); }
  double getHorizontalFOV() const override;
  std::optional<std::string> getModelName() const override { return std::string("Simulator"); }
  double getPanAngle() const override;
  double getPanSpeed() const override;
  double getTiltAngle() const override;
  double getTiltSpeed() const override;
  double getZoomSpeed() const override { return zoomSpeed_.load(); }
  bool isCloseToZoomLimit(bool tele) const override;
  std::string toString() const override;

  // The window geometry of a camera angle, for the controller's absolute moves.
  static double windowPanOf(double pan);
  static double windowTiltOf(double tilt, double aspectRatio);
  static double zoomFactorOf(double fov);
  // Where an absolute move to the angles ends once the window is held within the picture and zoom 1 to 5; an
  // axis the limits leave alone keeps its angle exactly.
  static geometry::PTZPosition reachablePosition(double pan, double tilt, double fov, double aspectRatio);

 private:
  static constexpr int kRepublishAfterTicks = 5;

  std::atomic<double> panSpeed_{0.0};
  std::atomic<double> tiltSpeed_{0.0};
  std::atomic<double> zoomSpeed_{0.0};
  std::atomic<double> panPos_{0.0};
  std::atomic<double> tiltPos_{0.0};
  std::atomic<double> zoomPos_{1.0};
  std::atomic<double> frameAspectRatio_{kDefaultAspectRatio};
  std::atomic<int> unchangedTicks_{0};
};

}  // namespace tavo::ptz::simulated
