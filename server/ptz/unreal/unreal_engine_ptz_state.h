#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/atomic_double.h"
#include "ptz/ptz_state.h"
#include "ptz/unreal/unreal_engine_virtual_camera_client.h"

namespace tavo::ptz::unreal {

// What the scene's camera reports, in the engine's degrees, and the rates of the last movement, in radians.
// The pan angle is the capsule's yaw turned by half a turn; the picture is taken as 16:9. Connected once the
// engine has answered a request (CONNECTING before), disconnected while its last request could not reach it.
// Any thread may read it.
class UnrealEnginePTZState final : public PTZState {
 public:
  // The speeds are reported in degrees of 19 per unit.
  static constexpr double kSpeedScale = 19.0 * 3.141592653589793 / 180.0;

  UnrealEnginePTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer) : PTZState(clock, timer) {}

  // PTZState
  ConnectionState getConnectionState() const override { return connection_.load(); }
  std::optional<std::string> getConnectionProblem() const override;
  std::optional<geometry::PTZPosition> getCurrentPosition() const override;
  double getHorizontalFOV() const override;
  std::optional<std::string> getModelName() const override { return "UE"; }
  double getPanAngle() const override;
  double getPanSpeed() const override { return panSpeed_.get() * kSpeedScale; }
  double getTiltAngle() const override;
  double getTiltSpeed() const override { return tiltSpeed_.get() * kSpeedScale; }
  double getVerticalFOV() const override;
  double getZoomSpeed() const override { return zoomSpeed_.get(); }
  bool isCloseToZoomLimit(bool) const override { return false; }

  // Reads the field of view, the capsule's yaw and the camera's pitch, one request after the other, and
  // publishes once if any changed. A failed request is thrown; what the earlier ones stored stays.
  void update(UnrealEngineVirtualCameraClient& client);
  // Stores the rates of a movement, publishing once for each that changed.
  void setSpeeds(double pan, double tilt, double zoom);
  // What the last request to the engine came to: answered (an error status too), or not reached for `problem`.
  // A change of the connection is published.
  void setReached();
  void setUnreachable(const std::string& problem);

  double fieldOfViewDegrees() const { return fieldOfViewDegrees_.get(); }
  double yawDegrees() const { return yawDegrees_.get(); }
  double pitchDegrees() const { return pitchDegrees_.get(); }

 private:
  // True when `value` differed from what `field` held.
  static bool store(core::AtomicDouble& field, double value);

  core::AtomicDouble panSpeed_;
  core::AtomicDouble tiltSpeed_;
  core::AtomicDouble zoomSpeed_;
  core::AtomicDouble yawDegrees_;
  core::AtomicDouble pitchDegrees_;
  core::AtomicDouble fieldOfViewDegrees_;
  std::atomic<ConnectionState> connection_{ConnectionState::CONNECTING};
  mutable std::mutex problemMutex_;
  std::optional<std::string> problem_;
};

}  // namespace tavo::ptz::unreal
