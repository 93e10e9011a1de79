/*
 * Decides on each tracker update who commands the camera: nobody while it is busy or the director
 * is paused, otherwise the subclass's tracking, its fallback, or a panic behaviour. The panic
 * behaviour is created on the first failed update, kept while the failure lasts and dropped once
 * tracking or fallback succeeds. The speed cap computed at its start outlives it, so that
 * limitMovementAfterPanic can still apply it to the movements that follow.
 */
#include "director/tracking_director.h"

#include <algorithm>
#include <cmath>

#include "director/director_logger.h"

namespace tavo::director {

TrackingDirector::TrackingDirector(core::Stopwatch& stopwatch, std::shared_ptr<const Configuration> config,
                                   std::int64_t deviceId, live::StateStreamingService& stateStreamingService,
                                   PanicBehaviorFactory panicBehaviorFactory)
    : stopwatch_(stopwatch),
      panicBehaviorFactory_(std::move(panicBehaviorFactory)),
      areaLimiter_(stateStreamingService, stopwatch, deviceId),
      config_(std::move(config)) {
  areaLimiter_.hideBorders();
}

void TrackingDirector::update(const tracking::Tracker* tracker, ptz::StatefulPTZController* controller) {
  if (controller == nullptr) return;
  // Nothing while the camera runs an action, not even an owed stop.
  if (controller->isBusyWithAction()) return;
  if (paused_.load()) {
    // The exchange sends one stop per request. Because the busy check returns earlier, a stop owed
    // during an action stays pending until the first update after it.
    if (stopPending_.exchange(false)) {
      directorLogger().info("Stopping movement because director is paused");
      controller->setMovement(0, 0, 0);
    }
    return;
  }
  // Loaded once, so the border limits and the panic settings of this update come from the same
  // snapshot even if setConfig runs meanwhile.
  const std::shared_ptr<const Configuration> config = config_.load();
  if (const std::shared_ptr<ptz::PTZState> state = controller->getState()) {
    // The limits live as long as the snapshot that holds them, so a new snapshot never reuses an address.
    areaLimiter_.update(state, std::shared_ptr<const geometry::BorderLimits>(config, &config->borderLimits()));
  } else {
    directorLogger().warn("Controller is not stateful or has no PTZ state");
  }
  const std::int64_t now = stopwatch_.nanoTime();
  // The fallback runs only when tracking fails. Either success ends the panic and lets a later
  // deselection send its own stop.
  if (tryTracking(tracker, *controller, now) || tryFallback(tracker, *controller, now)) {
    panicBehavior_.reset();
    deselectionStopped_ = false;
    return;
  }
  panic(tracker, *controller, *config, now);
}

void TrackingDirector::panic(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller,
                             const Configuration& config, std::int64_t now) {
  if (isManuallyDeselected(tracker)) {
    // A camera left at its last speed would run on to its end stop. One stop, and nothing after it, so the
    // operator can take the camera over.
    if (!deselectionStopped_) {
      deselectionStopped_ = true;
      directorLogger().info("Stopping movement because the target was deselected");
      controller.setMovement(0, 0, 0);
    }
    return;
  }
  deselectionStopped_ = false;
  if (panicBehavior_ == nullptr) {
    // The behaviour starts from the last command plus the subject's velocity, a pan of 0.2 and a
    // velocity of 0.1 giving 0.3.
    const ptz::PTZMovement last = getLastMovement();
    const ptz::PTZMovement start(last.panSpeed() + targetVelocityX_, last.tiltSpeed() + targetVelocityY_,
                                 last.zoomSpeed());
    // A start of (0.3, 0.4) has speed 0.5 and gives a cap of 0.4; slow starts get at least 0.3,
    // which leaves the camera room to catch up.
    panicSpeedLimit_ =
        std::max(0.3, 0.8 * std::sqrt(start.panSpeed() * start.panSpeed() + start.tiltSpeed() * start.tiltSpeed()));
    // The type is read only here, so a changed setting takes effect with the next panic, while the
    // zoom block below is read on each update.
    panicBehavior_ = panicBehaviorFactory_(config.panicBehavior(), stopwatch_, areaLimiter_);
    panicBehavior_->onLostTarget(start);
    panicStartedAt_ = now;
    // Cleared once used, so a further panic without a tracking step in between doesn't add the old
    // velocity again.
    targetVelocityX_ = 0.0;
    targetVelocityY_ = 0.0;
  }
  panicBehavior_->update(tracker, controller, config.blockedAxes().zoom());
}

ptz::PTZMovement TrackingDirector::limitMovementAfterPanic(const ptz::PTZMovement& movement, std::int64_t now) {
  // Zero means no cap. update doesn't apply the cap itself; the code that computes a movement has
  // to pass it through here.
  if (!(panicSpeedLimit_ > 0)) return movement;
  ptz::PTZMovement limited = movement;
  const double speed =
      std::sqrt(movement.panSpeed() * movement.panSpeed() + movement.tiltSpeed() * movement.tiltSpeed());
  if (speed > panicSpeedLimit_) {
    directorLogger().debug("Movement is limited by previous panic movement");
    // Scaling both axes by the same factor keeps the direction: with a cap of 0.4, (0.6, 0.8)
    // becomes (0.24, 0.32). The speed exceeds a positive cap here, so the divisor is not zero.
    limited = ptz::PTZMovement(movement.panSpeed() * panicSpeedLimit_ / speed,
                               movement.tiltSpeed() * panicSpeedLimit_ / speed, movement.zoomSpeed());
  } else {
    directorLogger().debug("Move speed %f not limited by previous panic movement %f", speed, panicSpeedLimit_);
  }
  // Checked after the limiting, so the call that finds the time over still returns a capped
  // movement.
  if (now - panicStartedAt_ > kPanicCapNanos) panicSpeedLimit_ = 0.0;
  return limited;
}

void TrackingDirector::setPaused(bool paused, bool stopMovement) {
  paused_.store(paused);
  // Resuming ends here; borders and onPaused concern pausing only.
  if (!paused) return;
  // Only noted here: the next update that finds the camera idle sends the stop on its own thread.
  // With false the camera gets no stop from the pause.
  stopPending_.store(stopMovement);
  areaLimiter_.hideBorders();
  onPaused();
}

}  // namespace tavo::director
