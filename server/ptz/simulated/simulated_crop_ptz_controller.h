#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "input/ptz_source_modifier.h"
#include "ptz/simulated/simulated_crop_ptz_state.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::ptz::simulated {

// A camera without hardware: pans, tilts and zooms a crop window over the device's own video, so that the
// road from input to director to camera runs on any machine. It only writes the window's commanded speeds or
// target (the window moves on the input's frame thread) and publishes the window as its state every 100 ms.
// The simulated-crop controller component creates and closes it; the modifier must outlive close().
class SimulatedCropPTZController : public StatefulPTZController {
 public:
  // Starts the state tick on `executor` (first after 100 ms, then every 100 ms); the executor also times the
  // moves' completion and `clock` is the state's clock.
  SimulatedCropPTZController(input::PTZSourceModifier& modifier, std::optional<geometry::PTZPosition> homePosition,
                             runtime::ScheduledExecutor& executor, core::Stopwatch& clock);
  ~SimulatedCropPTZController() override;

  // Stops the tick, waiting for one under way; with `resetView` the window shows the whole frame again.
  // Then closes the state.
  void close(bool resetView);

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override { return homePosition_; }
  bool isBusyWithAction() override;
  // Throws std::invalid_argument for a speed outside 0 to 1 (other than -1) or NaN, and for a position that
  // is not finite; nothing changes then.
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // The window stays within the picture and between zoom 1 and 5.
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override;
  runtime::Future<void> returnToDefaultPosition() override;
  Completion setAutoFocus(bool enabled) override { return Completion::empty(); }
  void setAutoFocusCoordinates(double x, double y) override {}
  Completion setGain(std::optional<double> gain) override;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  void close() override { close(true); }
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override { return state_; }
  // Runs one tick on the subscriber's thread and yields the state; the timeout is not needed.
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  static constexpr std::chrono::milliseconds kTickPeriod{100};
  // How long a move to a position is waited for: the window's own time for it at its speed, a quarter more and a
  // second, but at least kMoveTimeLimit and at most kMoveTimeCap.
  static constexpr std::chrono::seconds kMoveTimeLimit{5};
  static constexpr std::chrono::seconds kMoveTimeCap{600};
  static constexpr double kMoveTimeFactor = 1.25;
  static std::chrono::nanoseconds moveTimeLimit(double expectedSeconds);

 private:
  // What a tick needs, shared with the scheduled task and refresh subscribers: after stop() no tick reads
  // the modifier any more.
  struct Ticker {
    input::PTZSourceModifier* modifier;
    std::shared_ptr<SimulatedCropPTZState> state;
    std::mutex mutex;
    bool stopped = false;
    void tick();
  };

  void stopTicks();

  // Set at construction, read from any thread.
  input::PTZSourceModifier& modifier_;
  const std::optional<geometry::PTZPosition> homePosition_;
  const std::shared_ptr<SimulatedCropPTZState> state_;
  const std::shared_ptr<Ticker> ticker_;
  std::shared_ptr<runtime::TaskHandle> updateTask_;

  // Commands from directors, presets and REST workers, serialised by lock_.
  std::recursive_mutex lock_;
  runtime::Future<void> currentMove_;
};

}  // namespace tavo::ptz::simulated
