#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ptz/panasonic/commands/panasonic_commands.h"
#include "ptz/panasonic/panasonic_ptz_client.h"
#include "ptz/panasonic/panasonic_ptz_state.h"

namespace tavo::ptz::panasonic {

// What the Panasonic controller sends on each strategy tick. Movements from directors come at frame rate
// and are never sent when asked for: they only update the controller's one strategy, whose update() runs
// every tick under the controller's action lock and starts that tick's commands without awaiting them.
// Reply handlers run on the HTTP client's threads and touch only the state's connection state: an answer
// sets CONNECTED, a failure DISCONNECTED.
class MoveStrategy {
 public:
  virtual ~MoveStrategy() = default;
  virtual void update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
                      std::int64_t nowNanos) = 0;
};

// Continuous movement: pan/tilt and zoom drive speeds, alternating while the zoom speed changes, with a
// dead band around standstill. A movement not renewed for half a second is not sent again (the camera keeps
// its last speed).
class SetVelocityStrategy final : public MoveStrategy {
 public:
  enum class Axis { PAN, TILT };

  static constexpr std::int64_t kStaleNanos = 500'000'000;
  static constexpr std::int64_t kZoomRepeatNanos = 500'000'000;
  static constexpr double kLeaveStandstill = 1.35;
  static constexpr double kEnterStandstill = 0.85;

  // Pan relative to the horizontal field of view, tilt to the vertical one, zoom normalised.
  SetVelocityStrategy(double panVelocity, double tiltVelocity, double zoomVelocity, std::int64_t nowNanos);

  void setMovement(double panVelocity, double tiltVelocity, double zoomVelocity, std::int64_t nowNanos);
  void update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
              std::int64_t nowNanos) override;

  // The speed after the dead band of `axis`: 0 until it reaches 1.35 times the slowest speed the camera
  // makes, and again once it falls below 0.85 times it.
  double applyNeutralHysteresis(double speed, PanasonicPTZModel model, Axis axis);
  // The slower of the table speeds at raw 49 and 51.
  static double getSmallestNonNeutralSpeed(PanasonicPTZModel model, Axis axis);

 private:
  double panVelocity_;
  double tiltVelocity_;
  double zoomVelocity_;
  std::int64_t lastMovementNanos_;
  std::optional<std::int32_t> lastZoomSpeed_;  // of the zoom command sent last
  std::int64_t lastZoomSentNanos_ = 0;
  bool zoomTurn_ = false;
  bool panNeutral_ = true;
  bool tiltNeutral_ = true;
};

// An absolute move as fast as the camera goes: one pan/tilt position command (with the FAST preset speed
// where the model takes it) and one zoom position command, on the first tick only.
class SetPositionStrategy final : public MoveStrategy {
 public:
  SetPositionStrategy(double pan, double tilt, double fov) : pan_(pan), tilt_(tilt), fov_(fov) {}
  void update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
              std::int64_t nowNanos) override;
  static std::shared_ptr<PanasonicPTZCommand> getPtCommand(PanasonicPTZModel model, std::int32_t pan,
                                                           std::int32_t tilt);

 private:
  double pan_;
  double tilt_;
  double fov_;
  bool applied_ = false;
};

// An absolute move at a chosen speed whose zoom follows the pan/tilt progress, so the picture zooms
// smoothly while the camera turns, and ends with the exact target zoom: when pan and tilt are within 5 raw
// steps of the target, or after the camera stayed outside the start-target box for more than a second.
class TransitionToPositionStrategy final : public MoveStrategy {
 public:
  static constexpr std::int32_t kArrivalSteps = 5;
  static constexpr std::int64_t kWrongDirectionNanos = 1'000'000'000;

  // `speed` 0..1.
  TransitionToPositionStrategy(double pan, double tilt, double fov, double speed)
      : pan_(pan), tilt_(tilt), fov_(fov), speed_(speed) {}
  void update(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client,
              std::int64_t nowNanos) override;

  bool isFinished() const { return finished_; }

 private:
  void initialize(const std::shared_ptr<PanasonicPTZState>& state, PanasonicPTZClient& client);
  bool checkFinished(const PanasonicPTZState& state, std::int64_t nowNanos) const;
  void updateZoomAccordingToPanTiltPosition(const std::shared_ptr<PanasonicPTZState>& state,
                                            PanasonicPTZClient& client, std::int64_t nowNanos);

  double pan_;
  double tilt_;
  double fov_;
  double speed_;
  bool initialized_ = false;
  bool finished_ = false;
  std::int32_t startPan_ = 0;
  std::int32_t startTilt_ = 0;
  std::int32_t startZoom_ = 0;
  std::int32_t targetPan_ = 0;
  std::int32_t targetTilt_ = 0;
  std::int32_t targetZoom_ = 0;
  double totalDistance_ = 0.0;
  double lastProgress_ = 0.0;
  std::int64_t wrongDirectionSinceNanos_ = -1;
};

}  // namespace tavo::ptz::panasonic
