#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "ptz/ptz_capabilities.h"
#include "ptz/stateful_ptz_controller.h"
#include "ptz/unreal/unreal_engine_ptz_state.h"
#include "ptz/unreal/unreal_engine_virtual_camera_client.h"

namespace tavo::ptz::unreal {

// The first-person camera of an Unreal Engine scene on this computer. Continuous moves become the angular
// rates of the character's blueprint functions, sent at most once per 40 ms, velocities and zoom speed in turn;
// the return home is the scene's own. Absolute moves, gain and focus are not supported. Every request blocks
// its caller, and its failure reaches the caller; the state's connection follows whether the engine answered
// the last one. The positions change only when a read is asked for.
class UnrealEnginePTZController final : public StatefulPTZController, public ConnectionByRequestCapability {
 public:
  static constexpr std::int64_t kCommandSpacingNanos = 40'000'000;

  // Sends nothing yet. `timer` serves the state's waits.
  UnrealEnginePTZController(core::Stopwatch& stopwatch, runtime::ScheduledExecutor& timer, std::int32_t port);

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override { return std::nullopt; }
  bool isBusyWithAction() override { return false; }
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // Blocks until the engine answered; a failed request gives a failed future.
  runtime::Future<void> returnToDefaultPosition() override;
  Completion setAutoFocus(bool) override { return Completion::empty(); }
  void setAutoFocusCoordinates(double, double) override {}
  Completion setGain(std::optional<double> gain) override;
  // Throws what the request throws.
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  // Runs the state read: a fresh read is a read of the engine.
  runtime::Stream<std::shared_ptr<PTZState>> awaitFreshSuccessfulPtzRead() override;
  // Returns home, then closes the state. An engine that answers an error status is only logged; one that cannot
  // be reached is thrown after the state was closed.
  void close() override;
  runtime::Stream<double> getGain() override { return runtime::Stream<double>::empty(); }
  std::shared_ptr<PTZState> getState() const override { return state_; }
  // Each subscription reads the engine on the subscribing thread; the request time-outs bound it.
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  std::shared_ptr<UnrealEnginePTZState> getUnrealState() const { return state_; }
  const UnrealEngineVirtualCameraClient& client() const { return *client_; }

 private:
  static constexpr std::int64_t kNeverSent = std::numeric_limits<std::int64_t>::min();

  core::Stopwatch& stopwatch_;
  const std::shared_ptr<UnrealEngineVirtualCameraClient> client_;
  const std::shared_ptr<UnrealEnginePTZState> state_;
  // Written by whichever thread moves the camera.
  std::atomic<std::int64_t> lastCommandNanos_{kNeverSent};
  std::atomic<bool> zoomTurn_{false};
  core::Logger logger_{"tavo.ptz.unreal"};
};

}  // namespace tavo::ptz::unreal
