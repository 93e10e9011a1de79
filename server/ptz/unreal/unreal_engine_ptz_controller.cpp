#include "ptz/unreal/unreal_engine_ptz_controller.h"

#include <cmath>

#include "ptz/move_not_sent_error.h"

namespace tavo::ptz::unreal {

namespace {

constexpr double kPi = 3.141592653589793;

// Runs one request to the engine, the state learning whether the engine answered: an error status or a reply it
// cannot read is an answer, anything else (refused, timed out) is not.
template <typename Request>
void reaching(UnrealEnginePTZState& state, Request request) {
  try {
    request();
  } catch (const UnrealEngineStatusError&) {
    state.setReached();
    throw;
  } catch (const UnrealEngineReplyError&) {
    state.setReached();
    throw;
  } catch (const std::exception& error) {
    state.setUnreachable(error.what());
    throw;
  }
  state.setReached();
}

}  // namespace

UnrealEnginePTZController::UnrealEnginePTZController(core::Stopwatch& stopwatch, runtime::ScheduledExecutor& timer,
                                                     std::int32_t port)
    : stopwatch_(stopwatch),
      client_(std::make_shared<UnrealEngineVirtualCameraClient>(port)),
      state_(std::make_shared<UnrealEnginePTZState>(stopwatch, timer)) {}

runtime::Future<void> UnrealEnginePTZController::moveToPosition(double, double, double, double) {
  logger_.warn("Move to position not supported for Unreal Engine PTZ controller.");
  return MoveNotSentError::future(MoveNotSentError::Reason::kNotSupported, "This camera cannot move to a position");
}

runtime::Future<void> UnrealEnginePTZController::returnToDefaultPosition() {
  zoomTurn_.store(false);
  try {
    reaching(*state_, [this] { client_->returnToHome(UEFunctionCommand::returnToHome()); });
  } catch (...) {
    return runtime::makeFailedFuture<void>(std::current_exception());
  }
  return runtime::makeReadyFuture();
}

Completion UnrealEnginePTZController::setGain(std::optional<double>) {
  logger_.warn("Setting gain is not supported for Unreal Engine PTZ controllers. Ignoring the request.");
  return Completion::empty();
}

void UnrealEnginePTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  // A normalised speed s becomes the angle under which a point s pictures from the centre is seen, so the
  // rates shrink as the camera zooms in.
  const double halfFov = state_->fieldOfViewDegrees() * kPi / 180.0 / 2.0;
  const double halfVerticalFov = 2.0 * std::atan(0.5625 * std::tan(halfFov)) / 2.0;
  const double panRate = std::atan(2.0 * panSpeed * std::tan(halfFov));
  const double tiltRate = std::atan(2.0 * tiltSpeed * std::tan(halfVerticalFov));
  const double zoomRate = std::atan(2.0 * zoomSpeed * std::tan(halfFov));
  state_->setSpeeds(panRate, tiltRate, zoomRate);

  // A stop goes out whole and at once: skipped by the spacing or sent half, the camera would go on moving, as
  // nothing sends the latest speeds later.
  if (panSpeed == 0 && tiltSpeed == 0 && zoomSpeed == 0) {
    lastCommandNanos_.store(stopwatch_.nanoTime());
    zoomTurn_.store(false);
    reaching(*state_, [&] {
      client_->updateVelocities(UEFunctionCommand::updateVelocities(VelocityParams{0.0F, 0.0F}));
      client_->updateZoomSpeed(UEFunctionCommand::updateZoomSpeed(ZoomParams{0.0F}));
    });
    return;
  }
  const std::int64_t last = lastCommandNanos_.load();
  if (last != kNeverSent && stopwatch_.nanoTime() - last < kCommandSpacingNanos) return;
  if (!zoomTurn_.exchange(true)) {
    lastCommandNanos_.store(stopwatch_.nanoTime());
    reaching(*state_, [&] {
      client_->updateVelocities(UEFunctionCommand::updateVelocities(
          VelocityParams{static_cast<float>(panRate), static_cast<float>(tiltRate)}));
    });
  } else {
    zoomTurn_.store(false);
    lastCommandNanos_.store(stopwatch_.nanoTime());
    reaching(*state_, [&] {
      client_->updateZoomSpeed(UEFunctionCommand::updateZoomSpeed(ZoomParams{static_cast<float>(zoomRate)}));
    });
  }
}

runtime::Stream<std::shared_ptr<PTZState>> UnrealEnginePTZController::awaitFreshSuccessfulPtzRead() {
  return refreshPtzState(std::chrono::seconds(3));
}

runtime::Stream<std::shared_ptr<PTZState>> UnrealEnginePTZController::refreshPtzState(std::chrono::nanoseconds) {
  auto client = client_;
  auto state = state_;
  return runtime::Stream<std::shared_ptr<PTZState>>(
      [client, state](const runtime::SinkPtr<std::shared_ptr<PTZState>>& sink) {
        reaching(*state, [&] { state->update(*client); });
        sink->next(state);
        sink->complete();
      });
}

void UnrealEnginePTZController::close() {
  auto home = returnToDefaultPosition();
  try {
    home.get();
  } catch (const UnrealEngineStatusError& error) {
    logger_.warn("Could not return to home: %s", error.what());
  } catch (...) {
    // The state is closed whatever the engine does, so its watchers end.
    state_->close();
    throw;
  }
  state_->close();
  logger_.info("Closing...");
}

}  // namespace tavo::ptz::unreal
