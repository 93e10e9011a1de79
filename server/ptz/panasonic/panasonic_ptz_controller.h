#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/stopwatch.h"
#include "ptz/panasonic/move_strategies.h"
#include "ptz/panasonic/panasonic_ptz_client.h"
#include "ptz/panasonic/panasonic_ptz_state.h"
#include "ptz/ptz_capabilities.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::ptz::panasonic {

// The camera-control interface of a Panasonic AW or AK camera over its HTTP CGI. Movements and absolute
// moves only choose or update a move strategy; a fixed-rate strategy task (every updateTimeMillis) lets the
// strategy send, and a poll task (every updateTimeMillis x 2.3) reads the position into the state. Setup
// asks the camera for its model and mounting, turns zoom compensation off and sets the pan/tilt speed mode;
// after each absolute move the camera can be made to refocus. The Panasonic controller component creates it
// and calls setup(); the REST layer also sends raw command texts through its RawCommandCapability.
class PanasonicPTZController final : public StatefulPTZController, public RawCommandCapability {
 public:
  struct Settings {
    std::optional<geometry::PTZPosition> home{};
    bool focusAfterPositionChange = false;
    double returnToHomeSpeed = 1.0;  // clamped to 0.01..1
    std::int32_t updateTimeMillis = 40;
  };

  static constexpr std::chrono::milliseconds kActionLockWait{20};
  static constexpr double kArrivalTolerance = 0.001;
  static constexpr std::chrono::milliseconds kArrivalSettle{300};
  static constexpr std::chrono::seconds kArrivalLimit{5};
  static constexpr std::chrono::milliseconds kRefocusPause{500};

  // Talks HTTP to `host` (host[:port], else std::invalid_argument "Invalid camera host: " + host) with 2 s
  // connect and read time-outs. Sends nothing yet.
  PanasonicPTZController(const std::string& host, runtime::ScheduledExecutor& scheduler, core::Stopwatch& stopwatch,
                         Settings settings);
  // Over another transport: the simulated camera, a test's.
  PanasonicPTZController(std::shared_ptr<PanasonicPTZClient> client, runtime::ScheduledExecutor& scheduler,
                         core::Stopwatch& stopwatch, Settings settings);
  ~PanasonicPTZController() override;

  // Detects the camera (four requests at once) and starts both tasks; fails, DISCONNECTED and without tasks,
  // when one of them fails. Throws std::logic_error "Controller already setup" after a successful setup.
  Completion setup();
  // The camera's reply, unchecked; touches neither state nor strategy.
  runtime::Stream<std::string> sendRawCommand(const std::string& command, PanasonicPTZCommandEndpoint endpoint);

  // RawCommandCapability: "PTZ" for the pan/tilt interface, anything else for the camera one.
  runtime::Stream<std::string> sendRawCommand(const std::string& command, std::string_view endpoint) override;

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override { return settings_.home; }
  double getMinZoomSpeed() const override { return minZoomSpeed_.load(); }
  bool isBusyWithAction() override;
  // Speed -1 moves as fast as the camera goes, 0..1 with the zoom following the pan/tilt progress. Throws
  // std::invalid_argument for another speed or NaN ("Invalid speed value: 1.5") and for a position that is
  // not finite; nothing changes then.
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override;
  runtime::Future<void> returnToDefaultPosition() override;
  // Always turns autofocus on, whatever `enabled` says.
  Completion setAutoFocus(bool enabled) override;
  void setAutoFocusCoordinates(double, double) override {}
  // None sets the camera's automatic gain (code 0x80).
  Completion setGain(std::optional<double> decibels) override;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  // Stops both tasks (waiting for a tick under way), sends the stop commands #PTS5050 and #Z50, closes the
  // state and, once both stop commands have ended, the HTTP client. No tick runs after it returns. The
  // destructor waits for the stop commands (at most a time-out) before the client goes.
  void close() override;
  // The camera's gain in decibels; completes without one for automatic gain, fails for a reply without one.
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override { return state_; }
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  const std::shared_ptr<PanasonicPTZState>& panasonicState() const { return state_; }

 private:
  // What replies to setup() may reach once they arrive; emptied by the destructor.
  struct Guard {
    std::mutex mutex;
    PanasonicPTZController* owner;
  };

  std::shared_ptr<PanasonicPTZClient> client() const;
  void onConnected();
  void disconnect();
  // Run under the tick gate.
  void updateStrategy();
  void poll();
  void finishSetup(const commands::GetModelNumberCommand& model, const commands::GetInstallPositionCommand& install);
  void cancelTask(std::shared_ptr<runtime::TaskHandle> PanasonicPTZController::*task);
  // Whether the strategy task ran and has ended (closed, or stopped by a failing request).
  bool strategyTaskEnded() const;

  // Fixed at construction.
  const Settings settings_;
  runtime::ScheduledExecutor& scheduler_;
  core::Stopwatch& stopwatch_;
  const std::shared_ptr<PanasonicPTZState> state_;
  std::atomic<std::shared_ptr<PanasonicPTZClient>> client_;  // null once closed
  std::atomic<double> minZoomSpeed_{0.0};
  const std::shared_ptr<Guard> guard_;

  // Directors, REST workers and the strategy task, serialised by actionLock_.
  std::recursive_mutex actionLock_;
  std::shared_ptr<MoveStrategy> strategy_;
  runtime::Future<void> currentAction_;

  // setup(), close() and the tasks.
  mutable std::mutex tasksMutex_;
  std::shared_ptr<runtime::TaskHandle> strategyTask_;
  std::shared_ptr<runtime::TaskHandle> pollTask_;
  // The client after close(), kept until destruction so that its thread ends on the destructor's.
  std::shared_ptr<PanasonicPTZClient> retired_;
  runtime::Future<void> stopsEnded_;
  // Held by every tick, which the scheduler may still start after close(): shared with the tasks.
  struct TickGate {
    std::mutex mutex;
    bool stopped = false;
  };
  const std::shared_ptr<TickGate> ticks_ = std::make_shared<TickGate>();
};

}  // namespace tavo::ptz::panasonic
