/*
 * Drives the camera over two channels: pan/tilt, zoom moves and focus go over HTTP, while zoom
 * stops and the set-up inquiries go out as VISCA commands. Movement passes through a one-place
 * slot guarded by a permit: setMovement overwrites the slot, and whoever holds the permit sends
 * from it until it is empty, so a slow camera gets the newest request instead of a backlog. Focus
 * reads and writes go through enqueueFocusOperation and record their result in the shared state.
 * Callbacks hold the controller weakly and have to cope with it being gone.
 */
#include "ptz/visca/obsbot/obsbot_visca_ptz_controller.h"

#include <algorithm>
#include <cmath>

#include "core/java_text.h"
#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/ptz_logger.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"

namespace tavo::ptz::visca::obsbot {

namespace {

constexpr int kWaitForLock = 0;
constexpr int kSetupReplyMillis = 500;
// Turns a raw speed step into a fraction of full speed, so step 95 becomes 1.0.
constexpr double kTopRestSpeed = 95.0;

template <class T>
std::string orNull(const std::optional<T>& value) {
  return value ? value->toString() : "null";
}

// Passes on the outcome of work the caller has already started. A failure returns early, so
// done.get() is reached with a value present.
template <class T>
runtime::Stream<T> streamOf(runtime::Future<T> future) {
  return runtime::Stream<T>([future](const runtime::SinkPtr<T>& sink) {
    future.onComplete([sink](const runtime::Future<T>& done) {
      if (done.hasError()) {
        sink->error(done.error());
        return;
      }
      sink->next(done.get());
      sink->complete();
    });
  });
}

}  // namespace

std::string MovementRequest::toString() const {
  return core::RecordText("MovementRequest")
      .add("panSpeed", panSpeed)
      .add("tiltSpeed", tiltSpeed)
      .add("zoomSpeed", zoomSpeed)
      .str();
}

std::shared_ptr<ObsbotViscaPTZController> ObsbotViscaPTZController::create(ViscaCameraOptions options,
                                                                           const ViscaCameraContext& context,
                                                                           bool upsideDown, bool portrait) {
  auto state = std::make_shared<ObsbotViscaPTZState>(context.stopwatch, context.executor, upsideDown, portrait);
  // Read before options is moved into the constructor call below; afterwards the address could no
  // longer be relied on.
  auto host = options.address.ip.to_string();
  return std::make_shared<ObsbotViscaPTZController>(std::move(options), context, std::move(state),
                                                    std::make_shared<ObsbotRestMovementClient>(host),
                                                    std::make_shared<ObsbotRestFocusClient>(host));
}

// The base class is initialised before the members, so it gets its copy of state before the move
// empties the parameter. Both then share one state object.
ObsbotViscaPTZController::ObsbotViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context,
                                                   std::shared_ptr<ObsbotViscaPTZState> state,
                                                   std::shared_ptr<ObsbotRestMovementClient> movementClient,
                                                   std::shared_ptr<ObsbotRestFocusClient> focusClient)
    : ViscaPTZController(std::move(options), context, state),
      obsbotState_(std::move(state)),
      movementClient_(std::move(movementClient)),
      focusClient_(std::move(focusClient)) {}

// Needs a shared_ptr to own the controller already, so it cannot be called from the constructor.
std::weak_ptr<ObsbotViscaPTZController> ObsbotViscaPTZController::weakObsbot() {
  return std::static_pointer_cast<ObsbotViscaPTZController>(shared_from_this());
}

runtime::Future<void> ObsbotViscaPTZController::applyFocusState(const FocusState& focus) {
  auto record = obsbotFocusFromState(focus);
  auto state = obsbotState_;
  auto weak = weakObsbot();
  return enqueueFocusOperation<void>([weak, state, record] {
    auto camera = weak.lock();
    // With the controller gone the operation ends as a success without touching the camera or the
    // state.
    if (!camera) return runtime::makeReadyFuture();
    return camera->applyFocus(record).then([state, record] { state->updateFocus(record); });
  });
}

// --- Movement ---

void ObsbotViscaPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  if (!requireConnected()) return;
  // Zoom reaches full speed early: 0.4 becomes 0.6, and everything from about 0.67 up becomes 1.
  double zoom = std::clamp(zoomSpeed * 1.5, -1.0, 1.0);
  obsbotState_->setSpeeds(panSpeed, tiltSpeed, zoom);
  obsbotState_->onUpdateState();
  // Stored before trying for the permit. If an exchange is running, its holder finds this request
  // when it finishes; a request still waiting in the slot is replaced and not sent.
  pendingMovement_.store(std::make_shared<const MovementRequest>(MovementRequest{panSpeed, tiltSpeed, zoom}));
  if (tryAcquireMovementPermit()) sendMovementFromQueue();
}

bool ObsbotViscaPTZController::tryAcquireMovementPermit() {
  // The exchange succeeds for one caller at a time, which keeps two movement exchanges from
  // overlapping.
  bool expected = false;
  return movementPermitTaken_.compare_exchange_strong(expected, true);
}

void ObsbotViscaPTZController::releaseMovementPermit() {
  movementPermitTaken_.store(false);
  // A request stored between the last look at the slot and the release would otherwise wait for the next
  // setMovement; a final stop must not.
  if (pendingMovement_.load() && tryAcquireMovementPermit()) sendMovementFromQueue();
}

// To be called with the permit held. Each way out either sends the next request or gives the
// permit back, otherwise later movements would stay in the slot for good.
void ObsbotViscaPTZController::sendMovementFromQueue() {
  // Taking and emptying the slot in one step prevents a request from being sent twice and leaves
  // room for a newer one.
  auto request = pendingMovement_.exchange(nullptr);
  if (!request) {
    releaseMovementPermit();
    return;
  }
  runtime::Future<void> gimbal;
  runtime::Future<void> zoom;
  try {
    gimbal = movementClient_->setPanTiltMovement(calibratedPanSpeedForRest(request->panSpeed),
                                                 calibratedTiltSpeedForRest(request->tiltSpeed), kStopThreshold);
    zoom = sendZoomCommand(request->zoomSpeed);
  } catch (const std::exception& e) {
    ptzLogger().error("Failed to send OBSBOT movement command: %s", e.what());
    // Nothing will complete when a call above throws, so the queue has to be moved on here.
    flushOrReleaseMovementQueue();
    return;
  }
  // The exchange is over when both have answered; the permit is kept until then.
  auto weak = weakObsbot();
  // The inner handler is attached once the gimbal has answered and runs once the zoom has too, in
  // whichever order they finish. A failed answer counts as an answer, so an error does not block
  // the queue.
  gimbal.onComplete([weak, zoom](const runtime::Future<void>& gimbalDone) {
    zoom.onComplete([weak, gimbalDone](const runtime::Future<void>& zoomDone) {
      auto self = weak.lock();
      if (!self) return;
      for (const auto& done : {gimbalDone, zoomDone}) {
        if (!done.hasError()) continue;
        try {
          std::rethrow_exception(done.error());
        } catch (const std::exception& e) {
          ptzLogger().error("Failed to send OBSBOT movement command: %s", e.what());
        }
        // One log entry per exchange is enough; if both failed, the gimbal's error is the one
        // logged.
        break;
      }
      self->flushOrReleaseMovementQueue();
    });
  });
}

void ObsbotViscaPTZController::flushOrReleaseMovementQueue() {
  if (pendingMovement_.load()) {
    sendMovementFromQueue();
  } else {
    releaseMovementPermit();
  }
}

double ObsbotViscaPTZController::calibratedSpeedForRest(double speed, double fov,
                                                        const ZoomPTInterpolator& table) const {
  // Speed is a share of the current picture, so the same stick position feels alike at each zoom.
  // Speed 1 gives the whole field of view; 0.5 at 81 degrees gives 2 * atan(0.427), about 46.3
  // degrees.
  double angular = 2 * std::atan(std::tan(fov / 2) * std::abs(speed));
  // The table is read with the size of the speed and rounded to a whole step; copysign then
  // restores the direction. For speed -0.5 and an interpolated 40.2, the step is 40 and the result
  // -40 / 95, about -0.42.
  double raw = std::floor(table.interpolateRawValue(obsbotState_->tail2Values().getRawZoomPosition(), angular) + 0.5);
  return std::copysign(raw / kTopRestSpeed, speed);
}

double ObsbotViscaPTZController::calibratedPanSpeedForRest(double speed) const {
  return calibratedSpeedForRest(speed, obsbotState_->getHorizontalFOV(), obsbotState_->tail2Values().panInterpolator());
}

double ObsbotViscaPTZController::calibratedTiltSpeedForRest(double speed) const {
  return calibratedSpeedForRest(speed, obsbotState_->getVerticalFOV(), obsbotState_->tail2Values().tiltInterpolator());
}

runtime::Future<void> ObsbotViscaPTZController::sendZoomCommand(double zoom) {
  zoom = std::clamp(zoom, -1.0, 1.0);
  // The dead zone applies after the factor in setMovement, so a requested 0.06 arrives as 0.09 and
  // stops the zoom.
  if (zoom >= -0.1 && zoom <= 0.1) {
    return toFuture(sendCommandsLater({std::make_shared<SetZoomSpeedCommand>(ZoomDirection::STOP, -1)}));
  }
  // A continuous zoom is a move towards one end of the range, 12 or 1, that goes on until a stop
  // or another target. The size sets the pace in whole steps from 1 to 10: 0.6 gives 6, and 0.14
  // gives 1.
  double ratio = zoom > 0 ? 12.0 : 1.0;
  auto speed = std::clamp(static_cast<std::int32_t>(std::floor(std::abs(zoom) * 10 + 0.5)), 1, 10);
  return movementClient_->setZoomPosition(ratio, speed);
}

double ObsbotViscaPTZController::normalizeTargetFovForRawZoom(double fov) const {
  if (!obsbotState_->isPortrait()) return fov;
  // Picture size follows the tangent of the half angle, so the aspect ratio is applied there and
  // not to the angle. targetFovOfNormalizedFov undoes this, and the two must change together.
  return 2 * std::atan(std::tan(fov / 2) * ObsbotViscaPTZState::kLandscapeAspectRatio);
}

double ObsbotViscaPTZController::targetFovOfNormalizedFov(double fov) const {
  if (!obsbotState_->isPortrait()) return fov;
  return 2 * std::atan(std::tan(fov / 2) / ObsbotViscaPTZState::kLandscapeAspectRatio);
}

// --- Focus ---

runtime::Stream<ObsbotViscaPTZController::FocusPtr> ObsbotViscaPTZController::getFocus() {
  // Also opens the time window in which periodicallyUpdateState keeps polling the focus; without
  // recent requests that polling stops.
  obsbotState_->recordFocusRequest(std::chrono::system_clock::now());
  auto client = focusClient_;
  auto state = obsbotState_;
  return streamOf(enqueueFocusOperation<FocusPtr>([client, state] {
    return client->getFocus().then([state](const FocusPtr& focus) {
      state->updateFocus(focus);
      return focus;
    });
  }));
}

runtime::Stream<std::monostate> ObsbotViscaPTZController::setFocus(FocusPtr focus) {
  auto client = focusClient_;
  auto state = obsbotState_;
  // The state takes the new focus in the continuation of the write, not when the write is queued.
  // Capturing client and state by value lets the operation run without the controller.
  auto applied = enqueueFocusOperation<void>(
      [client, state, focus] { return client->setFocus(focus).then([state, focus] { state->updateFocus(focus); }); });
  return fromFuture(applied);
}

void ObsbotViscaPTZController::periodicallyUpdateState() {
  ViscaPTZController::periodicallyUpdateState();
  auto now = stopwatch().nanoTime();
  if (obsbotState_->getConnectionState() != ConnectionState::CONNECTED) return;
  auto requested = obsbotState_->getLastFocusRequest();
  if (!requested || *requested < std::chrono::system_clock::now() - std::chrono::nanoseconds(kFocusWatchNanos)) {
    return;
  }
  auto lastPoll = lastFocusPollNanos_.load();
  // kNever marks that no poll has happened yet, so the first one is not held back by the interval.
  if (lastPoll != kNever && now - lastPoll < kFocusPollNanos) return;
  bool idle = false;
  // Claims the single poll slot; a call that finds a poll still running leaves without queueing
  // another, so slow answers do not pile up.
  if (!focusUpdateInFlight_.compare_exchange_strong(idle, true)) return;
  lastFocusPollNanos_.store(now);
  auto client = focusClient_;
  auto state = obsbotState_;
  auto weak = weakObsbot();
  enqueueFocusOperation<void>([client, state] {
    return client->getFocus().then([state](const FocusPtr& focus) { state->updateFocus(focus); });
  }).onComplete([weak](const runtime::Future<void>& done) {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before looking at the outcome, so a failed poll is logged and a later one can still
    // start.
    self->focusUpdateInFlight_.store(false);
    if (!done.hasError()) return;
    try {
      std::rethrow_exception(done.error());
    } catch (const std::exception& e) {
      ptzLogger().warn("Failed to update OBSBOT focus state: %s", e.what());
    }
  });
}

// --- Gain and set-up ---

runtime::Stream<double> ObsbotViscaPTZController::getGain() {
  ptzLogger().warn("Technically supported, but disabled for consistency.");
  // Emits a fixed 0.0 and completes, without asking the camera, so a caller waiting for a value is
  // not left hanging.
  return runtime::Stream<double>([](const runtime::SinkPtr<double>& sink) {
    sink->next(0.0);
    sink->complete();
  });
}

Completion ObsbotViscaPTZController::setGain(std::optional<double>) {
  ptzLogger().warn("setGain not supported by OBSBOT Tail 2 VISCA");
  return Completion::empty();
}

// Sends the inquiries, then judges from the state which answers came in. One known value is enough
// to go on, with a warning; none at all fails the set-up.
void ObsbotViscaPTZController::vendorSetup() {
  logSetupStep("Sending init commands");
  client().sendCommands(
      {std::make_shared<GetSystemInfoCommand>(), std::make_shared<GetPanTiltPositionCommand>(),
       std::make_shared<GetZoomPositionCommand>(), std::make_shared<GetFocusModeCommand>(),
       std::make_shared<GetAutoExposureModeCommand>(), std::make_shared<GetWhiteBalanceModeCommand>()},
      kWaitForLock, kSetupReplyMillis);
  auto focusMode = obsbotState_->getFocusMode();
  auto exposure = obsbotState_->getAutoExposureMode();
  auto whiteBalance = obsbotState_->getWhiteBalanceMode();
  // The pan/tilt position stands for the camera's answers: set-up asks for it, never for the focus position.
  std::optional<PanTiltPosition> position;
  // The read count tells a reported position from one the camera never sent, which the position
  // value alone would not show.
  if (obsbotState_->getPanTiltReadCount() > 0) position = obsbotState_->getPanTiltPosition();
  // Runs from 0 to 4. System information and zoom position are asked for too but do not count, so
  // a camera that gave just those is treated as not responding.
  int known = (focusMode ? 1 : 0) + (exposure ? 1 : 0) + (whiteBalance ? 1 : 0) + (position ? 1 : 0);
  if (known == 0) throw PTZInitializationFailedException("Camera is not responding");
  if (known < 4) {
    ptzLogger().warn(
        "Camera is only partially responding. Focus mode: %s, Auto exposure mode: %s, White balance mode: %s, "
        "position: %s",
        orNull(focusMode), orNull(exposure), whiteBalance ? toString(*whiteBalance) : "null", orNull(position));
  }
}

}  // namespace tavo::ptz::visca::obsbot
