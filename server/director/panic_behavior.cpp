/*
 * Implements three reactions to a lost subject and the factory that picks one by type. In each,
 * onLostTarget stores the time of the loss, and update measures against it on every call and does
 * nothing while it is -1. Speeds are therefore worked out from elapsed time and do not depend on
 * how often update runs.
 */
#include "director/panic_behavior.h"

#include <algorithm>
#include <cmath>

#include "core/java_text.h"
#include "director/director_logger.h"

namespace tavo::director {
namespace {

constexpr std::int64_t kStopAfterNanos = 1'000'000'000;
constexpr std::int64_t kHomeAfterNanos = 1'500'000'000;
constexpr std::int64_t kGraceNanos = 1'000'000'000;
// The pan falls to 1 - 0.7 and the tilt to 1 - 0.92 of their speed per second, as doubles.
constexpr double kPanDecay = 1 - 0.7;
constexpr double kTiltDecay = 1 - 0.92;

}  // namespace

void DoNothingPanicBehavior::onLostTarget(const ptz::PTZMovement&) {
  lostAt_ = stopwatch_.nanoTime();
}

void DoNothingPanicBehavior::update(const tracking::Tracker*, ptz::StatefulPTZController& controller, bool) {
  // Once stopped, later updates send nothing, which leaves the camera free for other commands.
  if (stopped_ || lostAt_ == -1) return;
  if (stopwatch_.nanoTime() - lostAt_ <= kStopAfterNanos) return;
  controller.setMovement(0, 0, 0);
  stopped_ = true;
}

void ReturnToHomePanicBehavior::onLostTarget(const ptz::PTZMovement&) {
  lostAt_ = stopwatch_.nanoTime();
}

void ReturnToHomePanicBehavior::update(const tracking::Tracker*, ptz::StatefulPTZController& controller, bool) {
  const std::int64_t now = stopwatch_.nanoTime();
  // Checked first because it sets the timer again. A return seen as done at 10 s puts lostAt_ at
  // 11.5 s, so the next look comes after 13 s.
  if (pendingReturn_ && pendingReturn_->isDone()) {
    lostAt_ = now + kHomeAfterNanos;
    pendingReturn_.reset();
  }
  if (lostAt_ == -1 || now - lostAt_ <= kHomeAfterNanos) return;
  // The timer stays set here, so each later update asks again and sends the camera home once it
  // has left.
  if (controller.isAtDefaultPosition()) return;
  pendingReturn_ = controller.returnToDefaultPosition();
  // Blocks further returns while this one is running.
  lostAt_ = -1;
}

void SlowlyStopAndZoomOutPanicBehavior::onLostTarget(const ptz::PTZMovement& lastMovement) {
  panSpeed_ = 1.1 * lastMovement.panSpeed();
  tiltSpeed_ = 1.1 * lastMovement.tiltSpeed();
  lostAt_ = stopwatch_.nanoTime();
}

void SlowlyStopAndZoomOutPanicBehavior::update(const tracking::Tracker*, ptz::StatefulPTZController& controller,
                                               bool zoomBlocked) {
  if (lostAt_ == -1) return;
  // Without the floor at 0, a negative exponent would raise the speed during the grace second. A
  // last pan of 0.5 starts at 0.55 and is 0.55 * 0.09 = 0.0495 three seconds after the loss.
  const double elapsed = std::max(0.0, static_cast<double>(stopwatch_.nanoTime() - lostAt_ - kGraceNanos) / 1e9);
  const double pan = std::pow(kPanDecay, elapsed) * panSpeed_;
  const double tilt = std::pow(kTiltDecay, elapsed) * tiltSpeed_;
  TAVO_LOG_DEBUG(directorLogger(), "%s",
                 "Slow down camera movement to panSpeed: " + core::formatDouble(pan) +
                     " and tiltSpeed: " + core::formatDouble(tilt) +
                     " and zoomSpeed: -0.30000001192092896 and elapsedTime: " + core::formatDouble(elapsed));
  const ptz::PTZMovement braked = areaLimiter_.limit({pan, tilt, zoomBlocked ? 0.0 : kZoomOutSpeed});
  controller.setMovement(braked.panSpeed(), braked.tiltSpeed(), braked.zoomSpeed());
}

const PanicBehaviorFactory& defaultPanicBehaviorFactory() {
  // The behaviours keep references, so the stopwatch and the limiter must outlive them.
  static const PanicBehaviorFactory factory = [](geometry::PanicBehaviorType type, core::Stopwatch& stopwatch,
                                                 AreaLimiter& areaLimiter) -> std::unique_ptr<PanicBehavior> {
    switch (type) {
      case geometry::PanicBehaviorType::RETURN_TO_HOME:
        return std::make_unique<ReturnToHomePanicBehavior>(stopwatch);
      case geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT:
        return std::make_unique<SlowlyStopAndZoomOutPanicBehavior>(stopwatch, areaLimiter);
      case geometry::PanicBehaviorType::DO_NOTHING:
        // Falls through to the return below, which also catches values outside the enum, so the
        // result is never null.
        break;
    }
    return std::make_unique<DoNothingPanicBehavior>(stopwatch);
  };
  return factory;
}

}  // namespace tavo::director
