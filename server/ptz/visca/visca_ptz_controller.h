#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/error_episode.h"
#include "core/stopwatch.h"
#include "ptz/ptz_capabilities.h"
#include "ptz/ptz_logger.h"
#include "ptz/stateful_ptz_controller.h"
#include "ptz/visca/client/visca_address.h"
#include "ptz/visca/client/visca_client.h"
#include "ptz/visca/client/visca_socket.h"
#include "ptz/visca/state/visca_ptz_state.h"
#include "ptz/visca/visca_camera_options.h"
#include "ptz/visca/visca_drive_lane.h"
#include "runtime/executor.h"

namespace tavo::ptz::visca {

using CommandPtr = std::shared_ptr<ViscaCommand>;

// A VISCA-over-IP camera behind the camera-control interface: continuous moves become drive commands (an
// unchanged one repeated only a few times), absolute moves position commands, and a polling task keeps the
// state's positions fresh, asking for pan/tilt or zoom, whichever is due, once per tick. It owns the link: the
// first connection, a watchdog that declares a silent camera lost after 5 s and reconnection attempts (at
// once, then every 2 s). Vendors derive from it, fill the hooks and run their set-up after every handshake.
//
// Every command is ignored while the camera is not connected; an absolute move then fails at once. Nothing here does
// network I/O on the caller's thread except setup() and setGain(); drives and deferred sends run on the executor, the
// drives through one lane that sends them in order without waiting for each other's answers. Always held by a
// std::shared_ptr (tasks hold it weakly).
class ViscaPTZController : public StatefulPTZController,
                           public ViscaPositionCapability,
                           public std::enable_shared_from_this<ViscaPTZController> {
 public:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kLostAfterNanos = 5'000'000'000;
  static constexpr int kReconnectRetryMillis = 2000;
  static constexpr std::chrono::milliseconds kWatchdogPeriod{1000};
  static constexpr std::chrono::milliseconds kAbsoluteMoveDelay{250};

  // Opens the shared socket if it is not open (its bind error, boost::system::system_error, passes through).
  // The context's executor runs the polling, the watchdog, reconnects and deferred sends.
  ViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                     std::shared_ptr<ViscaPTZState> state);
  ~ViscaPTZController() override;
  ViscaPTZController(const ViscaPTZController&) = delete;
  ViscaPTZController& operator=(const ViscaPTZController&) = delete;

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override;
  double getMinZoomSpeed() const override { return 1.0 / 7.5; }
  bool isBusyWithAction() override { return !currentAction_.isDone(); }
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // The model values' limits, with the field of view the vendor sends for this one.
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override;
  runtime::Future<void> returnToDefaultPosition() override;
  // Selects automatic focus, whatever the flag; completes at once.
  Completion setAutoFocus(bool enabled) override;
  void setAutoFocusCoordinates(double x, double y) override;
  // The level nearest to gainDb / 3, within 0 to 15. VISCA has no automatic gain to ask for here: none sends
  // nothing and completes at once.
  Completion setGain(std::optional<double> gainDb) override;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  runtime::Stream<std::shared_ptr<PTZState>> awaitFreshSuccessfulPtzRead() override;
  void close() override;
  // Asks the camera, then yields the last gain reply's level in dB (0 without one) 2 s after subscription.
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override { return state_; }
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  // ViscaPositionCapability: pan and tilt in the model's extended range where it has one.
  std::vector<Send> viscaPositionSends(const ViscaPositionRequest& request) override;

  // Connects, runs the vendor's set-up and starts polling and the watchdog when subscribed, on the subscriber's
  // thread; never fails for a silent or failing camera (it keeps reconnecting). Throws std::logic_error
  // "Controller already setup" once the tasks exist.
  virtual Completion setup();

  // The state after both a pan/tilt and a zoom reply that arrive after subscription.
  runtime::Stream<std::shared_ptr<PTZState>> awaitNextSuccessfulPtzRead(std::chrono::nanoseconds timeout);
  // Sends the commands in order on the executor; completes when they went out (or fails with the send error).
  // Completes at once without sending while not connected.
  Completion sendCommandsLater(std::vector<CommandPtr> commands);

  // Writable on a running controller; used by later returns home.
  void setHomePosition(std::optional<geometry::PTZPosition> home);
  void setReturnToHomeSpeed(double speed);
  double getReturnToHomeSpeed() const { return returnToHomeSpeed_.load(); }

  const ViscaAddress& getAddress() const { return address_; }
  std::shared_ptr<ViscaPTZState> getViscaState() const { return state_; }

 protected:
  // Vendor hooks.
  virtual CommandPtr getPanTiltCommand(double panSpeed, double tiltSpeed);
  virtual int getPanTiltResendLimit() const { return 3; }
  virtual CommandPtr getZoomCommand(double zoomSpeed);
  virtual int getZoomResendLimit() const { return 6; }
  virtual double normalizeTargetFovForRawZoom(double fov) const { return fov; }
  // The inverse of normalizeTargetFovForRawZoom.
  virtual double targetFovOfNormalizedFov(double fov) const { return fov; }
  // One tick of the polling task: at most one position inquiry.
  virtual void periodicallyUpdateState();
  virtual bool supportsZoomPositionWithSpeed() const = 0;
  // The vendor's initialisation after every handshake; may block; an error fails that connection.
  virtual void vendorSetup() = 0;

  // False (with a debug line) while not connected.
  bool requireConnected() const;
  // A vendor's set-up step, logged at INFO except while reconnecting to a camera that keeps not answering.
  void logSetupStep(const char* step) const;
  CommandPtr getZoomPositionCommand(double fov, double speed) const;

  ViscaClient& client() const { return *client_; }
  runtime::ScheduledExecutor& executor() const { return executor_; }
  core::Stopwatch& stopwatch() const { return stopwatch_; }
  int stateUpdateIntervalMillis() const { return stateUpdateIntervalMillis_; }

 private:
  void scheduleTasks();
  void checkConnection();
  void scheduleReconnect(int delayMillis);
  void attemptReconnect();
  // Adds `command` to `drives` unless it repeats `previous` more often than `limit` allows.
  void sendCommand(const CommandPtr& command, const CommandPtr& previous, std::atomic<int>& repeatCount, int limit,
                   std::vector<CommandPtr>& drives);
  void sendPositionCommands(double pan, double tilt, double fov, double speed);
  void markConnected();
  void markDisconnected();
  std::weak_ptr<ViscaPTZController> weakSelf() { return weak_from_this(); }

  const ViscaAddress address_;
  runtime::ScheduledExecutor& executor_;
  core::Stopwatch& stopwatch_;
  const std::shared_ptr<ViscaPTZState> state_;
  const std::shared_ptr<ViscaClient> client_;
  const std::shared_ptr<ViscaDriveLane> driveLane_;
  const int stateUpdateIntervalMillis_;

  mutable std::mutex homeMutex_;
  std::optional<geometry::PTZPosition> home_;
  std::atomic<double> returnToHomeSpeed_;

  // Written by the callers of setMovement() and moveToPosition().
  std::mutex commandMutex_;
  CommandPtr lastPanTiltCommand_;
  CommandPtr lastZoomCommand_;
  std::atomic<int> panTiltRepeatCount_{0};
  std::atomic<int> zoomRepeatCount_{0};
  runtime::Future<void> currentAction_ = runtime::makeReadyFuture();

  // Read by the polling task only.
  std::int64_t lastPanTiltInquiryNanos_ = -1;
  std::int64_t lastZoomInquiryNanos_ = -1;

  std::atomic<std::int64_t> connectedAtNanos_{kNever};
  std::atomic<bool> closed_{false};
  // Reconnection attempts that keep failing the same way are logged once, then counted. The two texts differ
  // before the address, so each line carries its whole text.
  core::ErrorEpisode reconnectFailures_{ptzLogger(), "", core::ErrorEpisode::Level::WARN};

  // The monitor of the reconnection bookkeeping and the task handles.
  std::mutex monitor_;
  std::shared_ptr<runtime::TaskHandle> periodicTask_;
  std::shared_ptr<runtime::TaskHandle> watchdogTask_;
  std::shared_ptr<runtime::TaskHandle> reconnectTask_;
  // The stop of the attempt under way, reachable after reconnectTask_ was cleared, so close() ends a handshake.
  std::optional<std::stop_source> reconnectStop_;
};

}  // namespace tavo::ptz::visca
