#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "core/stopwatch.h"
#include "ptz/canon/canon_ptz_client.h"
#include "ptz/canon/canon_ptz_state.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"
#include "runtime/fair_semaphore.h"

namespace tavo::ptz::canon {

// The camera-control interface of a Canon PTZ camera. Movements and absolute moves become Canon control
// requests; at most one of them is on its way at a time (a one-permit fair semaphore, given back when the
// camera answers). Movements from directors at frame rate never wait: one that finds a request under way is
// dropped, except a stop, which is sent as soon as the permit comes back unless a newer movement went
// first. The state reads the camera's information stream. The Canon controller component creates it, calls
// setup() and, when disabled, close().
class CanonPTZController final : public StatefulPTZController {
 public:
  static constexpr std::chrono::seconds kPermitWait{1};
  static constexpr std::chrono::seconds kArrivalSettle{2};
  static constexpr std::chrono::seconds kArrivalLimit{5};
  static constexpr double kArrivalTolerance = 0.0001;
  static constexpr double kMinZoomSpeed = 0.010423155787062387;

  // Talks HTTP to `host` (host[:port], else std::invalid_argument "Invalid camera host: " + host). `timer`
  // runs the state's waits. Sends nothing yet.
  CanonPTZController(const std::string& host, runtime::ScheduledExecutor& timer, core::Stopwatch& clock,
                     std::optional<geometry::PTZPosition> home);
  // Over another transport, a test's.
  CanonPTZController(std::shared_ptr<CanonPTZClient> client, runtime::ScheduledExecutor& timer, core::Stopwatch& clock,
                     std::optional<geometry::PTZPosition> home);
  ~CanonPTZController() override;

  // Opens the state's information stream at subscription.
  Completion setup();

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override { return home_; }
  double getMinZoomSpeed() const override { return kMinZoomSpeed; }
  // Waits for a motion request under way, then tells whether a position move still travels.
  bool isBusyWithAction() override;
  // The speed is not used: the camera moves at its own. Already complete when no permit came within 1 s.
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  // Each axis as asked while the camera takes it, else the end of the camera's range.
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const override;
  runtime::Future<void> returnToDefaultPosition() override;
  Completion setAutoFocus(bool enabled) override;
  void setAutoFocusCoordinates(double x, double y) override;
  // The camera has no automatic gain to ask for: none sends nothing and completes at once.
  Completion setGain(std::optional<double> decibels) override;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  // Waits up to 1 s for the permit, sends a stop, closes the state; nothing is requested afterwards.
  void close() override;
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override { return state_; }
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

  const std::shared_ptr<CanonPTZState>& canonState() const { return state_; }

 private:
  // Sends one movement; the caller holds the permit.
  void sendMovement(double panSpeed, double tiltSpeed, double zoomSpeed);
  // Gives the permit back, then sends a stop that waited for it.
  void releasePermit();
  runtime::Future<void> pendingArrival() const;

  const std::shared_ptr<CanonPTZClient> client_;
  const std::shared_ptr<CanonPTZState> state_;
  const std::optional<geometry::PTZPosition> home_;
  // Shared with the reply handlers, which give the permit back on the HTTP client's thread.
  struct Permit {
    runtime::FairSemaphore semaphore{1};
    std::atomic<bool> stopWaiting{false};
  };
  const std::shared_ptr<Permit> permit_ = std::make_shared<Permit>();
  std::atomic<bool> closed_{false};

  mutable core::Mutex arrivalMutex_;
  runtime::Future<void> pendingArrival_ TAVO_GUARDED_BY(arrivalMutex_);
};

}  // namespace tavo::ptz::canon
