#pragma once

#include <chrono>
#include <memory>

#include "ptz/ptz_controller.h"
#include "ptz/ptz_state.h"

namespace tavo::ptz {

// A camera controller with a live state: the form every camera kind takes. The controller component creates
// it, sets it up and ends it with close(); the state lives as long as any holder of getState() keeps it.
class StatefulPTZController : public PTZController {
 public:
  // The state once the camera's latest reads are fresh. This default yields the state at subscription and
  // fails there (std::logic_error "PTZ controller has no state") when there is none.
  virtual runtime::Stream<std::shared_ptr<PTZState>> awaitFreshSuccessfulPtzRead();
  // Stops the controller's tasks, closes its connection and its state.
  virtual void close() = 0;
  virtual runtime::Stream<double> getGain() = 0;
  // Null when the controller has no state.
  virtual std::shared_ptr<PTZState> getState() const = 0;
  // The state after a new read of the camera, failing when none arrives within `timeout`.
  virtual runtime::Stream<std::shared_ptr<PTZState>> refreshPtzState(std::chrono::nanoseconds timeout) = 0;

  // Within half a degree of home on every axis, or of pan and tilt 0 (any fov) without a home.
  bool isAtDefaultPosition() const;

  static constexpr double kDefaultPositionTolerance = 0.008726646259971648;  // 0.5 degrees
};

}  // namespace tavo::ptz
