/*
 * Turns movement requests into "ptzf" CGI commands and tracks whether an absolute move is still
 * under way. A shared permit covers the time from sending a command to its answer, and a move that
 * finds it taken is dropped instead of queued. The state supplies the model's tables and the
 * current view, and it is refreshed by a poll that setup() schedules. Answer handlers hold shared
 * pointers to what they touch, not the controller, because they may run after it is gone. Locks
 * are held briefly and not across a request.
 */
#include "ptz/sony/sony_ptz_controller.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/error_text.h"
#include "core/int_conversion.h"
#include "core/interruption.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/ptz_logger.h"
#include "ptz/sent_move.h"

namespace tavo::ptz::sony {

namespace {

constexpr double kMoveTolerance = 0.001;
constexpr std::chrono::milliseconds kMoveSettle{300};
constexpr std::chrono::seconds kMoveLimit{5};
// Serves as both the first delay and the period, so the first poll comes one second after setup().
constexpr std::chrono::milliseconds kPollPeriod{1000};

}  // namespace

// A flag behind a mutex rather than a bare mutex, because the answer's handler may release it on
// another thread than the one that took it, which std::mutex does not allow.
bool SonyPTZController::Permit::tryAcquire() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void SonyPTZController::Permit::acquire() {
  std::unique_lock lock(mutex_);
  // The predicate is checked again after each wake-up, since several waiters may be notified by
  // one release. An interruption leaves by exception before held_ is set, so there is then nothing
  // to release.
  core::waitInterruptible(released_, lock, [this] { return !held_; });
  held_ = true;
}

void SonyPTZController::Permit::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

SonyPTZController::SonyPTZController(const std::string& host, runtime::ScheduledExecutor& executor,
                                     core::Stopwatch& stopwatch, std::optional<geometry::PTZPosition> home,
                                     const std::string& user, const std::string& pass)
    : client_(std::make_shared<SonyCGIClient>(SonyCGIClient::Options{.host = host, .user = user, .password = pass})),
      executor_(executor),
      stopwatch_(stopwatch),
      home_(home),
      state_(std::make_shared<SonyPTZState>(stopwatch, executor, client_)) {}

SonyPTZController::~SonyPTZController() {
  std::lock_guard lock(taskMutex_);
  if (pollTask_) pollTask_->cancel(false);
}

Completion SonyPTZController::setup() {
  {
    std::lock_guard lock(taskMutex_);
    // Check and scheduling share one lock, so two concurrent calls cannot both start a poll. The
    // check precedes the state change, so a refused call leaves the connection state as it was.
    if (pollTask_) throw std::logic_error("Controller already setup");
    state_->setConnectionState(ConnectionState::CONNECTING);
    // The scheduled task holds the state weakly, so the executor does not keep it alive; a run
    // after its end does nothing.
    std::weak_ptr<SonyPTZState> weak = state_;
    pollTask_ = executor_.scheduleAtFixedRate(
        [weak] {
          if (auto state = weak.lock()) state->updatePTZFInfo();
        },
        kPollPeriod, kPollPeriod);
  }
  return state_->updateSystemInfo();
}

void SonyPTZController::setMovement(double panSpeed, double tiltSpeed, double zoomSpeed) {
  // Pan and tilt scale with the view, so the picture moves at a similar pace at any zoom: 0.5
  // gives 0.6 at a view of 1.2 radians, but 0.15 at 0.3.
  double p = panSpeed * state_->currentPosition().fov();
  double t = tiltSpeed * state_->getVerticalFOV();
  // Stored before the two early returns, so the state reports the requested speeds even when no
  // command goes out.
  state_->setSpeeds(p, t, zoomSpeed);
  // Tested before the permit is taken, so this return has nothing to give back. The time is
  // stamped by successful answers alone; a failed request does not delay the next one.
  if (stopwatch_.nanoTime() - lastMovementNanos_->load() < kMovementSpacingNanos) {
    ptzLogger().info("Skipping; not enough time");
    return;
  }
  if (!lock_->tryAcquire()) {
    ptzLogger().info("Skipping movement command because lock is still being held");
    return;
  }
  {
    std::lock_guard lock(moveMutex_);
    // The camera is about to leave its absolute course, so whoever waits for that move is told
    // now. A skipped continuous move does not get this far and leaves the wait alone.
    absoluteMove_.cancel();
  }
  auto values = state_->getModelValues();
  auto panDirection = panSpeed > 0 ? PanDirection::RIGHT : panSpeed < 0 ? PanDirection::LEFT : PanDirection::STOP;
  auto tiltDirection = tiltSpeed > 0 ? TiltDirection::UP : tiltSpeed < 0 ? TiltDirection::DOWN : TiltDirection::STOP;
  auto zoomDirection = zoomSpeed > 0 ? ZoomDirection::TELE : zoomSpeed < 0 ? ZoomDirection::WIDE : ZoomDirection::STOP;
  SonyPTZFAction action;
  // Directions come from the sign and speeds from the magnitude. A zoom of 0.25 becomes 12288; 1.0
  // becomes 49152, which goes out as 32766.
  action
      .panTiltMove(panDirection, values->panToRawSpeed(std::abs(p)), tiltDirection, values->tiltToRawSpeed(std::abs(t)))
      .put("PanTiltSpeedStep", "extended")
      .zoomMove(zoomDirection, core::truncateToInt(std::abs(zoomSpeed) * 49152.0));
  auto permit = lock_;
  auto last = lastMovementNanos_;
  // Captured by reference, unlike the other two, so the stopwatch must outlive a pending request.
  auto& clock = stopwatch_;
  client_->set("ptzf", action.params()).onComplete([permit, last, &clock](const runtime::Future<std::string>& done) {
    if (auto error = done.error()) {
      permit->release();
      ptzLogger().error("Error while sending camera movement request: %s", core::errorMessage(error));
      return;
    }
    // Stamped before the release: in the other order, a move arriving between the two would find
    // the permit free and the old time still standing.
    last->store(clock.nanoTime());
    permit->release();
    ptzLogger().info("Camera responded: '%s'", done.get());
  });
}

geometry::PTZPosition SonyPTZController::reachablePosition(double pan, double tilt, double fov) const {
  return state_->getModelValues()->reachablePosition(pan, tilt, fov);
}

// Sends one absolute move and answers a future for the arrival, not for the camera's reply. A lost
// camera or a taken permit gives an already refused future, and then neither the earlier move nor
// the permit is touched.
runtime::Future<void> SonyPTZController::moveToPosition(double pan, double tilt, double fov, double speed) {
  // The poll says the camera is not there: the request would only fail, after its time-out.
  if (state_->getConnectionState() == ConnectionState::DISCONNECTED) return MoveNotSentError::notConnected();
  if (!lock_->tryAcquire()) {
    // Dropped behind a continuous move; worth a line, as the preset or director asking for it will not arrive.
    ptzLogger().warn("Skipping absolute movement command because lock is still being held");
    return MoveNotSentError::future(MoveNotSentError::Reason::kBusy,
                                    "The camera did not take the move: it is still taking a continuous move");
  }
  auto values = state_->getModelValues();
  auto panRaw = values->panToRawPosition(pan);
  auto tiltRaw = values->tiltToRawPosition(tilt);
  auto zoomRaw = values->fovToRawPosition(fov);
  SonyPTZFAction action;
  // The speed is scaled by 50 and truncated: 1.0 becomes 50. The -1 from returnToDefaultPosition()
  // becomes -50 and goes out as 1.
  action.absolutePanTilt(panRaw, tiltRaw, core::truncateToInt(speed * 50.0))
      .absolutePanTiltZoomFocus(panRaw, tiltRaw, zoomRaw, 0);
  const SentMove move(toFuture(state_->untilNoLongerApproximating(PTZState::ptzDistance(pan, tilt, fov), kMoveTolerance,
                                                                  kMoveSettle, kMoveLimit)));
  {
    std::lock_guard lock(moveMutex_);
    // One absolute move is tracked at a time, so a newer one cancels the wait for the older.
    absoluteMove_.cancel();
    absoluteMove_ = move.future();
  }
  auto permit = lock_;
  client_->set("ptzf", action.params()).onComplete([permit, move](const runtime::Future<std::string>& done) {
    // Given back at the answer, while the camera may still be travelling, so that another move can
    // replace this one.
    permit->release();
    if (auto error = done.error()) {
      ptzLogger().error("Error while sending camera abs movement request: %s", core::errorMessage(error));
      // Ends the future with the error at once instead of leaving it to the settling wait and its
      // five-second limit.
      move.requestFailed(error);
    } else {
      ptzLogger().info("Camera responded to abs movement: '%s'", done.get());
    }
  });
  return move.future();
}

bool SonyPTZController::isBusyWithAction() {
  try {
    // Taken just to wait until a command in flight has its outcome. A move requested while it is
    // held here is dropped like one behind a real command.
    lock_->acquire();
  } catch (const core::InterruptedError&) {
    return false;  // the stop stays requested on the thread
  }
  bool busy;
  {
    std::lock_guard lock(moveMutex_);
    // Starts out as a ready future and is replaced by absolute moves alone, so a continuous move
    // does not count as busy.
    busy = !absoluteMove_.isDone();
  }
  lock_->release();
  return busy;
}

runtime::Future<void> SonyPTZController::returnToDefaultPosition() {
  if (home_) return moveToPosition(home_->pan(), home_->tilt(), home_->fov(), -1);
  ptzLogger().warn("No home position set, moving to 0, 0, Math.PI");
  // Pi is wider than the lens, so it maps to raw zoom 0, the widest view.
  return moveToPosition(0, 0, std::numbers::pi, -1);
}

void SonyPTZController::close() {
  ptzLogger().info("Closing...");
  {
    std::lock_guard lock(taskMutex_);
    // The handle stays set after cancelling, so a later setup() still throws.
    if (pollTask_) pollTask_->cancel(false);
  }
  // Asked for before the state closes, because the move registers its wait there. The future is
  // not awaited, and no request goes out if the camera is disconnected or a command is in flight.
  returnToDefaultPosition();
  state_->close();
  ptzLogger().info("Closed");
}

runtime::Stream<double> SonyPTZController::getGain() {
  return runtime::Stream<double>([](const runtime::SinkPtr<double>& sink) {
    sink->next(0.0);
    sink->complete();
  });
}

runtime::Stream<std::shared_ptr<PTZState>> SonyPTZController::refreshPtzState(std::chrono::nanoseconds timeout) {
  return state_->refreshPTZFInfo(timeout);
}

}  // namespace tavo::ptz::sony
