#include "ptz/simulated/simulated_crop_ptz_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/java_text.h"
#include "ptz/move_speed.h"
#include "ptz/ptz_logger.h"

namespace tavo::ptz::simulated {

namespace {

// A pan or tilt input of 1 commands three frame widths (heights) per second; zoom is unscaled.
constexpr double kPanTiltSpeedScale = 3.0;

// NaN would make the window jump to the target in one frame; 0 leaves it where it is.
double checkedSpeed(double speed) {
  requireSpeedValue(speed);
  return speed == -1.0 ? 1.0 : speed;
}

}  // namespace

std::chrono::nanoseconds SimulatedCropPTZController::moveTimeLimit(double expectedSeconds) {
  // A slow move is waited for as long as it takes, with room for late frames; one whose time is unknown is
  // given up after the least limit, and none holds its waiters for longer than the most.
  const double seconds = std::isfinite(expectedSeconds) ? expectedSeconds * kMoveTimeFactor + 1.0 : 0.0;
  const auto expected = std::chrono::duration<double>(std::min(seconds, double(kMoveTimeCap.count())));
  return std::max<std::chrono::nanoseconds>(kMoveTimeLimit,
                                            std::chrono::duration_cast<std::chrono::nanoseconds>(expected));
}

void SimulatedCropPTZController::Ticker::tick() {
  std::lock_guard guard(mutex);
  if (!stopped) state->update(*modifier);
}

SimulatedCropPTZController::SimulatedCropPTZController(input::PTZSourceModifier& modifier,
                                                       std::optional<geometry::PTZPosition> homePosition,
                                                       runtime::ScheduledExecutor& executor, core::Stopwatch& clock)
    : modifier_(modifier),
      homePosition_(homePosition),
      state_(std::make_shared<SimulatedCropPTZState>(clock, executor)),
      ticker_(std::make_shared<Ticker>()),
      currentMove_(runtime::makeReadyFuture()) {
  ticker_->modifier = &modifier_;
  ticker_->state = state_;
  updateTask_ = executor.scheduleAtFixedRate([ticker = ticker_] { ticker->tick(); }, kTickPeriod, kTickPeriod);
}

SimulatedCropPTZController::~SimulatedCropPTZController() {
  stopTicks();
  state_->close();
}

void SimulatedCropPTZController::stopTicks() {
  updateTask_->cancel(true);
  std::lock_guard guard(ticker_->mutex);  // waits for a tick under way
  ticker_->stopped = true;
}

void SimulatedCropPTZController::close(bool resetView) {
  stopTicks();
  if (resetView) modifier_.reset();
  state_->close();
  ptzLogger().info("Closing...");
}

bool SimulatedCropPTZController::isBusyWithAction() {
  std::lock_guard guard(lock_);
  return !currentMove_.isDone();
}

runtime::Future<void> SimulatedCropPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  speed = checkedSpeed(speed);
  // A NaN or infinite target would keep the window in its move until the next command.
  if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(fov)) {
    throw std::invalid_argument("Invalid position: " + geometry::PTZPosition(pan, tilt, fov).toString());
  }
  std::lock_guard guard(lock_);
  double aspectRatio = state_->getFrameAspectRatio();
  const double windowPan = SimulatedCropPTZState::windowPanOf(pan);
  const double windowTilt = SimulatedCropPTZState::windowTiltOf(tilt, aspectRatio);
  const double zoom = SimulatedCropPTZState::zoomFactorOf(fov);
  const auto limit = moveTimeLimit(modifier_.presetMoveSeconds(windowPan, windowTilt, zoom, speed));
  modifier_.stopAndMoveTo(windowPan, windowTilt, zoom, speed);
  currentMove_.cancel();
  currentMove_ =
      toFuture(state_->untilNoLongerApproximating(PTZState::ptzDistance(pan, tilt, fov), 0.0, std::nullopt, limit));
  return currentMove_;
}

geometry::PTZPosition SimulatedCropPTZController::reachablePosition(double pan, double tilt, double fov) const {
  return SimulatedCropPTZState::reachablePosition(pan, tilt, fov, state_->getFrameAspectRatio());
}

runtime::Future<void> SimulatedCropPTZController::returnToDefaultPosition() {
  if (homePosition_) return moveToPosition(homePosition_->pan(), homePosition_->tilt(), homePosition_->fov(), -1);
  ptzLogger().warn("No home position set, moving to 0, 0, Math.PI");
  return moveToPosition(0, 0, std::numbers::pi, -1);
}

Completion SimulatedCropPTZController::setGain(std::optional<double>) {
  ptzLogger().warn("Setting gain is not supported for simulated crop PTZ controllers. Ignoring the request.");
  return Completion::empty();
}

void SimulatedCropPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  std::lock_guard guard(lock_);
  currentMove_.cancel();
  modifier_.setSpeeds(kPanTiltSpeedScale * panSpeed, kPanTiltSpeedScale * tiltSpeed, zoomSpeed);
}

runtime::Stream<double> SimulatedCropPTZController::getGain() {
  return runtime::Stream<double>([](const runtime::SinkPtr<double>& sink) {
    sink->next(0.0);
    sink->complete();
  });
}

runtime::Stream<std::shared_ptr<PTZState>> SimulatedCropPTZController::refreshPtzState(std::chrono::nanoseconds) {
  auto ticker = ticker_;
  return runtime::Stream<std::shared_ptr<PTZState>>([ticker](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
    ticker->tick();
    sink->next(ticker->state);
    sink->complete();
  });
}

}  // namespace tavo::ptz::simulated
