#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ptz/move_not_sent_error.h"
#include "ptz/stateful_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"

namespace tavo::ptz::testing {

// A camera that records what it is told. Absolute moves stay busy until the test completes them with
// completeMove() (or a continuous move cancels them); the state is whatever the test sets.
class RecordingPTZController : public StatefulPTZController {
 public:
  struct MoveRequest {
    double pan;
    double tilt;
    double fov;
    double speed;
    bool operator==(const MoveRequest&) const = default;
  };

  explicit RecordingPTZController(std::shared_ptr<PTZState> state = nullptr) : state_(std::move(state)) {}

  void setState(std::shared_ptr<PTZState> state);
  void setHomePosition(std::optional<geometry::PTZPosition> home);
  void setMinZoomSpeed(double speed) { minZoomSpeed_ = speed; }
  // What getGain() reports; none for automatic gain, which it reports by completing without a value.
  void setGainValue(std::optional<double> gain);
  // Moves to a position (and home) fail at once with `refusal`, as a camera's that does not send them; none sends
  // them again. Refused moves are recorded all the same.
  void refuseMoves(std::optional<MoveNotSentError> refusal);

  std::vector<PTZMovement> movements() const;
  std::vector<MoveRequest> moves() const;
  // Every setGain, none for automatic gain.
  std::vector<std::optional<double>> gains() const;
  int returnsToDefault() const;
  int autoFocusCalls() const;
  bool isClosed() const;
  // Completes the absolute move under way, if any.
  void completeMove();

  // PTZController
  std::optional<geometry::PTZPosition> getHomePosition() const override;
  double getMinZoomSpeed() const override { return minZoomSpeed_; }
  bool isBusyWithAction() override;
  runtime::Future<void> moveToPosition(double pan, double tilt, double fov, double speed) override;
  runtime::Future<void> returnToDefaultPosition() override;
  Completion setAutoFocus(bool enabled) override;
  void setAutoFocusCoordinates(double x, double y) override {}
  Completion setGain(std::optional<double> gain) override;
  void setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) override;
  using PTZController::setMovement;

  // StatefulPTZController
  void close() override;
  runtime::Stream<double> getGain() override;
  std::shared_ptr<PTZState> getState() const override;
  runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) override;

 private:
  runtime::Future<void> startMove();

  mutable std::mutex mutex_;
  std::shared_ptr<PTZState> state_;
  std::optional<geometry::PTZPosition> home_;
  double minZoomSpeed_ = 0.0;
  std::optional<double> gain_ = 0.0;
  std::vector<PTZMovement> movements_;
  std::vector<MoveRequest> moves_;
  std::vector<std::optional<double>> gains_;
  int returnsToDefault_ = 0;
  int autoFocusCalls_ = 0;
  bool closed_ = false;
  std::optional<runtime::Promise<void>> currentMove_;
  std::optional<MoveNotSentError> refusal_;
};

}  // namespace tavo::ptz::testing
