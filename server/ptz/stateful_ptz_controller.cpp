/*
 * Gives controllers with a state their defaults: a fresh read answered from the state at hand, and
 * a check of the current position against home.
 */
#include "ptz/stateful_ptz_controller.h"

#include <cmath>
#include <stdexcept>

namespace tavo::ptz {

runtime::Stream<std::shared_ptr<PTZState>> StatefulPTZController::awaitFreshSuccessfulPtzRead() {
  return runtime::Stream<std::shared_ptr<PTZState>>([this](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
    // The lambda holds a bare this, so the controller must outlive every subscription to the
    // stream.
    auto state = getState();
    if (!state) throw std::logic_error("PTZ controller has no state");
    sink->next(state);
    sink->complete();
  });
}

bool StatefulPTZController::isAtDefaultPosition() const {
  auto state = getState();
  if (!state) return false;
  auto position = state->getCurrentPosition();
  if (!position) return false;
  auto home = getHomePosition();
  constexpr double tolerance = kDefaultPositionTolerance;
  // The comparison is strict and in radians: pan 0.005 with tilt -0.008 passes, pan 0.009 does
  // not.
  if (!home) return std::abs(position->pan()) < tolerance && std::abs(position->tilt()) < tolerance;
  return std::abs(position->pan() - home->pan()) < tolerance && std::abs(position->tilt() - home->tilt()) < tolerance &&
         std::abs(position->fov() - home->fov()) < tolerance;
}

}  // namespace tavo::ptz
