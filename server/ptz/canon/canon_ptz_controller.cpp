/*
 * Drives a Canon camera for a director: continuous movement, absolute moves, focus and gain.
 * Movements and moves share one permit, held from sending until the reply or failure arrives, so
 * only one such request is under way at a time. A movement that finds the permit taken is dropped,
 * except a stop, which releasePermit() sends later. Absolute moves wait briefly for the permit and
 * return a future that follows the camera's arrival through the shared state. Closing sends a last
 * stop before the state is closed.
 */
#include "ptz/canon/canon_ptz_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/error_text.h"
#include "core/int_conversion.h"
#include "core/interruption.h"
#include "core/logging.h"
#include "ptz/canon/canon_ptz_action.h"
#include "ptz/canon/canon_values.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/sent_move.h"

namespace tavo::ptz::canon {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kNarrowView = 0.10471975511965978;  // 6 degrees
constexpr double kNarrowZoomFactor = 0.8;
constexpr double kZoomScale = 0.5;
// Full speed is boosted to 1.1, which gives 118.8 and is sent as ratio 118; half speed gives 54.
constexpr double kRatioFactor = 108.0;

const core::Logger& logger() {
  static const core::Logger instance("tavo.ptz.canon.CanonPTZController");
  return instance;
}

// Degrees first, then hundredths, as the camera's own tools count: 60 degrees gives 5999.
std::int32_t canonUnits(double radians) {
  return core::truncateToInt(radians * kDegreesPerRadian * 100.0);
}

// The angle a move asking for `radians` reaches: itself while its units lie within the camera's range, which the
// request is clamped to, else the range's end.
double reachableAngle(double radians, std::int32_t min, std::int32_t max) {
  const std::int32_t units = canonUnits(radians);
  // Within the range the exact angle is returned, not one rebuilt from cut units. A pan of 180
  // degrees lies outside and gives 170.
  if (units >= min && units <= max) return radians;
  return std::clamp(units, min, max) / 100.0 / kDegreesPerRadian;
}

// The speed boosted above half, and the acceleration ramp it asks for.
std::pair<double, std::int32_t> shaped(double speed) {
  double magnitude = std::abs(speed);
  // The boost starts from zero at one half, so the curve has no jump: 0.5 stays 0.5, 0.75 becomes
  // 0.8 and 1.0 becomes 1.1.
  if (magnitude > 0.5) magnitude += 0.2 * (magnitude - 0.5);
  std::int32_t ramp = magnitude < 0.2 ? 0 : magnitude < 0.5 ? 1 : 2;
  return {magnitude, ramp};
}

// The same reply, with its failure logged under `prefix` on the way.
runtime::Stream<std::string> loggingFailures(const runtime::Stream<std::string>& reply, const char* prefix) {
  return runtime::Stream<std::string>([reply, prefix](const runtime::SinkPtr<std::string>& sink) {
    auto inner = std::make_shared<runtime::SubscriptionState>();
    // The reply runs under a subscription of its own, so cancelling the outer one has to be passed
    // on to it.
    sink->subscription()->addTeardown([inner] { inner->cancel(); });
    runtime::Observer<std::string> observer;
    observer.onNext = [sink](const std::string& text) { sink->next(text); };
    observer.onError = [sink, prefix](std::exception_ptr error) {
      logger().error("%s%s", prefix, core::errorMessage(error, "null"));
      sink->error(error);
    };
    observer.onComplete = [sink] { sink->complete(); };
    reply.subscribeWith(inner, std::move(observer));
  });
}

}  // namespace

CanonPTZController::CanonPTZController(const std::string& host, runtime::ScheduledExecutor& timer,
                                       core::Stopwatch& clock, std::optional<geometry::PTZPosition> home)
    : CanonPTZController(
          [&host] {
            logger().info("Initializing client");
            return std::make_shared<HttpCanonPTZClient>(host);
          }(),
          timer, clock, home) {}

// The client is shared with the state. The first arrival is a finished future, so a new controller
// does not count as busy.
CanonPTZController::CanonPTZController(std::shared_ptr<CanonPTZClient> client, runtime::ScheduledExecutor& timer,
                                       core::Stopwatch& clock, std::optional<geometry::PTZPosition> home)
    : client_(std::move(client)),
      state_(std::make_shared<CanonPTZState>(client_, timer, clock)),
      home_(home),
      pendingArrival_(runtime::makeReadyFuture()) {}

// The reply observers hold a plain `this`, so the destructor waits for the permit, which a reply
// gives back, before the members go away.
CanonPTZController::~CanonPTZController() {
  if (!closed_.load()) close();
  // A request under way ends within the client's time-out; the client goes after it.
  if (permit_->semaphore.tryAcquire(std::chrono::seconds(3))) permit_->semaphore.release();
  client_->close();
}

Completion CanonPTZController::setup() {
  // The stream holds the shared state, not the controller, and connects only when it is
  // subscribed.
  auto state = state_;
  return Completion([state](const runtime::SinkPtr<std::monostate>& sink) {
    logger().info("Connecting to state stream");
    state->connect();
    sink->complete();
  });
}

runtime::Future<void> CanonPTZController::pendingArrival() const {
  core::MutexLock lock(arrivalMutex_);
  return pendingArrival_;
}

bool CanonPTZController::isBusyWithAction() {
  try {
    // Waits for a request under way, so the answer covers the move just being sent.
    permit_->semaphore.acquire();
  } catch (const core::InterruptedError&) {
    // An interrupted wait counts as not busy, and no permit is held that would need releasing.
    return false;
  }
  bool busy = !pendingArrival().isDone();
  // Goes through releasePermit(), not the bare semaphore, because a stop that came during this
  // check was put on hold and has to be sent now.
  releasePermit();
  return busy;
}

void CanonPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  if (closed_.load()) return;
  bool stop = panSpeed == 0.0 && tiltSpeed == 0.0 && zoomSpeed == 0.0;
  // Does not wait: directors' movements follow one another, and one that finds a request under way
  // is given up.
  if (!permit_->semaphore.tryAcquire()) {
    // A dropped stop would leave the camera driving: it waits for the permit, until a newer movement.
    permit_->stopWaiting.store(stop);
    return;
  }
  // This movement is newer than a waiting stop and replaces it.
  permit_->stopWaiting.store(false);
  sendMovement(panSpeed, tiltSpeed, zoomSpeed);
}

// The caller must hold the permit. It is not given back here but by the reply observer, so the
// next command waits for the camera's answer.
void CanonPTZController::sendMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  // Manual movement ends the wait for an earlier absolute move, since the camera no longer heads
  // there.
  pendingArrival().cancel();
  if (state_->getHorizontalFOV() < kNarrowView) zoomSpeed *= kNarrowZoomFactor;
  // Both factors add up in a narrow view: full zoom becomes 1.0 * 0.8 * 0.5 = 0.4.
  zoomSpeed *= kZoomScale;
  // Shaping drops the sign, so the directions below are taken from the original speeds.
  auto [pan, panRamp] = shaped(panSpeed);
  auto [tilt, tiltRamp] = shaped(tiltSpeed);
  // The state gets signed pan and tilt speeds before the boost, but the zoom speed after its
  // scaling.
  state_->setSpeeds(panSpeed, tiltSpeed, zoomSpeed);
  auto panDirection = panSpeed > 0 ? PanDirection::RIGHT : panSpeed < 0 ? PanDirection::LEFT : PanDirection::STOP;
  auto tiltDirection = tiltSpeed > 0 ? TiltDirection::UP : tiltSpeed < 0 ? TiltDirection::DOWN : TiltDirection::STOP;
  auto zoomDirection = zoomSpeed > 0 ? ZoomDirection::TELE : zoomSpeed < 0 ? ZoomDirection::WIDE : ZoomDirection::STOP;
  CanonPTZAction action(client_);
  action.panSpeedRatio(panDirection, core::truncateToInt(pan * kRatioFactor))
      .tiltSpeedRatio(tiltDirection, core::truncateToInt(tilt * kRatioFactor))
      .zoomSpeed(zoomDirection, CanonZoom::toRawZoomSpeed(state_->getMaxZoomSpeed(), std::abs(zoomSpeed)))
      .panRamp(panRamp)
      .tiltRamp(tiltRamp);
  runtime::Observer<std::string> observer;
  // The first piece of the reply shows that the camera took the command and frees the permit.
  observer.onNext = [this](const std::string&) { releasePermit(); };
  observer.onError = [this](std::exception_ptr error) {
    // The permit is freed on failure too, otherwise a single lost request would block later
    // commands.
    releasePermit();
    logger().error("Failed to set movement: %s", core::errorMessage(error, "null"));
  };
  action.execute().subscribe(std::move(observer)).release();
}

void CanonPTZController::releasePermit() {
  permit_->semaphore.release();
  // After closing, a waiting stop is not sent any more; close() has dealt with the last one.
  if (closed_.load()) return;
  // The exchange lets only one caller claim the waiting stop. Sending it takes the permit again
  // until its own reply.
  if (permit_->stopWaiting.exchange(false) && permit_->semaphore.tryAcquire()) sendMovement(0, 0, 0);
}

geometry::PTZPosition CanonPTZController::reachablePosition(double pan, double tilt, double fov) const {
  // Tells where a move would really end: a view of 180 degrees gives 73, the widest the camera
  // takes.
  return geometry::PTZPosition(reachableAngle(pan, CanonPTZAction::kMinPan, CanonPTZAction::kMaxPan),
                               reachableAngle(tilt, CanonPTZAction::kMinTilt, CanonPTZAction::kMaxTilt),
                               reachableAngle(fov, CanonPTZAction::kMinZoom, CanonPTZAction::kMaxZoom));
}

runtime::Future<void> CanonPTZController::moveToPosition(double pan, double tilt, double fov, double) {
  const auto busy = [] {
    return MoveNotSentError::future(MoveNotSentError::Reason::kBusy,
                                    "The camera did not take the move: it is still taking the last command");
  };
  // Closed, or the poll says the camera is not there: the request would only fail, after its time-out.
  if (closed_.load() || state_->getConnectionState() == ConnectionState::DISCONNECTED) {
    // Failing at once also leaves the permit and the pending arrival of an earlier move untouched.
    return MoveNotSentError::notConnected();
  }
  try {
    if (!permit_->semaphore.tryAcquire(kPermitWait)) return busy();
  } catch (const core::InterruptedError&) {
    return busy();
  }
  // The move is newer than a waiting stop, which would otherwise halt it as soon as the permit is
  // freed.
  permit_->stopWaiting.store(false);
  // The watch on the distance to the target is set up before the request goes out, so the movement
  // is followed from its start.
  const SentMove move(toFuture(state_->untilNoLongerApproximating(PTZState::ptzDistance(pan, tilt, fov),
                                                                  kArrivalTolerance, kArrivalSettle, kArrivalLimit)));
  {
    core::MutexLock lock(arrivalMutex_);
    // Cancelling and replacing under one lock keeps pendingArrival() from handing out the
    // cancelled future of the older move.
    pendingArrival_.cancel();
    pendingArrival_ = move.future();
  }
  CanonPTZAction action(client_);
  action.pan(canonUnits(pan)).tilt(canonUnits(tilt)).zoom(canonUnits(fov)).zoomSpeed(CanonZoom::toRawZoomSpeed(1.0));
  runtime::Observer<std::string> observer;
  observer.onNext = [this](const std::string&) { releasePermit(); };
  observer.onError = [this, move](std::exception_ptr error) {
    releasePermit();
    logger().error("Failed to move to position: %s", core::errorMessage(error, "null"));
    // Passes the failure to the move's future, so a caller does not wait for an arrival that
    // cannot come.
    move.requestFailed(error);
  };
  action.execute().subscribe(std::move(observer)).release();
  // An absolute move has no steady speed, so the speeds of an earlier movement must not linger in
  // the state.
  state_->setSpeeds(0, 0, 0);
  return move.future();
}

runtime::Future<void> CanonPTZController::returnToDefaultPosition() {
  if (home_) return moveToPosition(home_->pan(), home_->tilt(), home_->fov(), -1.0);
  logger().warn("No home position set, moving to 0, 0, Math.PI");
  // The view of 180 degrees is clamped by the action to 7300, so without a home the camera faces
  // straight ahead at its widest.
  return moveToPosition(0, 0, std::numbers::pi, -1.0);
}

Completion CanonPTZController::setAutoFocus(bool enabled) {
  CanonPTZAction action(client_);
  action.autoFocus(enabled);
  // The caller sees a failure as well as the log; the reply's text is dropped.
  return ignoringItems(loggingFailures(action.execute(), "Failed to set auto tracking focus: "));
}

void CanonPTZController::setAutoFocusCoordinates(double x, double y) {
  // Focus requests take no permit, so they can go out while a movement is under way; a failure is
  // only logged.
  CanonPTZAction action(client_);
  action.autoFocusCoordinates(x, y);
  runtime::Observer<std::string> observer;
  observer.onNext = [](const std::string&) {};
  observer.onError = [](std::exception_ptr error) {
    logger().error("Failed to set focus position: %s", core::errorMessage(error, "null"));
  };
  action.execute().subscribe(std::move(observer)).release();
}

Completion CanonPTZController::setGain(std::optional<double> decibels) {
  // Without a value there is nothing to send, and the result completes at once.
  if (!decibels) return Completion::empty();
  CanonPTZAction action(client_);
  // The camera counts in tenths: 3.5 dB is sent as 35, and 40 dB is clamped to 330.
  action.gain(core::truncateToInt(*decibels * 10.0));
  return ignoringItems(action.execute());
}

runtime::Stream<double> CanonPTZController::getGain() {
  auto state = state_;
  return runtime::Stream<double>([state](const runtime::SinkPtr<double>& sink) {
    // Reads the last gain held by the state at subscription, without a request to the camera.
    sink->next(state->getGain());
    sink->complete();
  });
}

runtime::Stream<std::shared_ptr<PTZState>> CanonPTZController::refreshPtzState(std::chrono::nanoseconds timeout) {
  return state_->awaitNextSuccessfulPtzRead(timeout);
}

void CanonPTZController::close() {
  logger().info("Closing...");
  // A director's last stop must not be lost behind a request under way.
  bool permitted = false;
  try {
    // An interrupted wait leaves this false: closing goes on without the last stop.
    permitted = permit_->semaphore.tryAcquire(kPermitWait);
  } catch (const core::InterruptedError&) {
  }
  if (permitted) {
    permit_->stopWaiting.store(false);
    // Sent before closed_ is set and while the client is still open; the client is closed only in
    // the destructor, so the request can finish.
    sendMovement(0, 0, 0);
  }
  closed_.store(true);
  state_->close();
  logger().info("Closed");
}

}  // namespace tavo::ptz::canon
