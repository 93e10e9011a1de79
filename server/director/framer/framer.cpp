/*
 * Moves a crop window in small steps so that a goal point comes to rest at its horizontal middle,
 * a third of its height from the top. An update first picks the goal: a manual move wins over the
 * tracked target, and the picture's centre point stands in for a lost target if that is enabled.
 * The distance to the goal is then limited by a smoothed speed for each axis, or taken in one jump
 * without smoothing. Requests from other threads are copied under a lock once per update, so a
 * step works on one consistent request.
 */
#include "director/framer/framer.h"

#include <algorithm>
#include <cmath>

#include "director/director_logger.h"
#include "tracking/person_tracker.h"

namespace tavo::director::framer {

Framer::Framer(double frameWidth, double frameHeight) : frameWidth_(frameWidth), frameHeight_(frameHeight) {}

void Framer::update(const tracking::PersonTracker* personTracker, std::int64_t nowNanos) {
  std::optional<geometry::Point> target;
  if (personTracker != nullptr) {
    if (auto person = personTracker->getTargetPerson()) {
      const auto point = person->getTrackingPoint();
      target = geometry::Point(point.getX(), point.getY());
    }
  }
  update(target, nowNanos);
}

Framer::ManualMove Framer::takeManualMove(const std::optional<geometry::Point>& target) {
  std::lock_guard lock(requestMutex_);
  // The request is used up even without a target, so it cannot fire later on a person who appears
  // long after the operator asked.
  if (adjustRequested_) {
    adjustRequested_ = false;
    if (target) {
      manualMove_ = {true, target->getX(), target->getY(), manualMove_.generation + 1};
    }
  }
  return manualMove_;
}

void Framer::update(std::optional<geometry::Point> target, std::int64_t nowNanos) {
  const ManualMove manual = takeManualMove(target);
  if (!manual.active && (!follow_.load() || (!target && !returnToCenterWhenLost_.load()))) {
    // The clock advances while the crop holds. Otherwise the first smooth step after a long pause
    // would span the whole pause and jump.
    lastUpdateNanos_ = nowNanos;
    return;
  }

  double goalX = kGoalX;
  double goalY = kGoalY;
  if (manual.active) {
    goalX = manual.x;
    goalY = manual.y;
  } else if (target) {
    goalX = target->getX();
    goalY = target->getY();
  }

  const double width = frameWidth_.get();
  const double height = frameHeight_.get();
  const double x1 = x1_.get();
  const double y1 = y1_.get();
  // The distance the crop's corner still has to go. With goal 0.9, width 0.3 and the corner at 0,
  // it is 0.9 - 0.15 - 0 = 0.75.
  const double errorX = goalX - kGoalX * width - x1;
  const double errorY = goalY - kGoalY * height - y1;

  double stepX = errorX;
  double stepY = errorY;
  if (smooth_.load()) {
    // The first update has no earlier time to measure from, so its step is zero.
    const std::int64_t dt = lastUpdateNanos_ < 1 ? 0 : nowNanos - lastUpdateNanos_;
    const double dtSeconds = static_cast<double>(dt) / 1e9;
    const double area = sensitiveArea_.get();
    const double speed = speed_.get();
    speedX_.update(wantedStep(goalX, x1, width, area, speed, dtSeconds), nowNanos);
    speedY_.update(wantedStep(goalY, y1, height, area, speed, dtSeconds), nowNanos);
    // The smoothed value is a size without direction; the error supplies the sign. An error
    // smaller than the limit is taken whole, so the crop lands on its goal without overshooting.
    stepX = std::max(-speedX_.value(), std::min(errorX, speedX_.value()));
    stepY = std::max(-speedY_.value(), std::min(errorY, speedY_.value()));
  } else {
    // Fresh values make the crop start from rest when smoothing is switched on again.
    speedX_ = tracking::AsymmetricTrackingValue(kAccelerationFactor, kDecelerationFactor);
    speedY_ = tracking::AsymmetricTrackingValue(kAccelerationFactor, kDecelerationFactor);
    speedX_.update(0.0, nowNanos);
    speedY_.update(0.0, nowNanos);
  }

  setX1(x1 + stepX);
  setY1(y1 + stepY);

  // A manual move ends once the crop stops: at its goal, at the picture's border, or with the goal already in
  // the crop's calm middle.
  if (manual.active && x1_.get() == x1 && y1_.get() == y1) {
    bool finished = false;
    {
      std::lock_guard lock(requestMutex_);
      // A move the operator started during this step is not the one that finished.
      if (manualMove_.generation == manual.generation) {
        manualMove_.active = false;
        finished = true;
      }
    }
    if (finished) directorLogger().info("Manual move to %f, %f finished", manual.x, manual.y);
  }
  lastUpdateNanos_ = nowNanos;
}

double Framer::wantedStep(double goal, double low, double size, double sensitiveArea, double speed, double dtSeconds) {
  const double high = low + size;
  // In a crop from 0.2 to 0.6, goal 0.26 lies at 0.15 of the width. With a zone of 0.3 that gives
  // 1 + 6 * 0.15 / 0.3 = 4 times the base step.
  const double relative = (goal - low) / (high - low);
  double edge = std::min(relative, 1.0 - relative);
  // A crop of no size has no middle: its goal is on the edge.
  if (!std::isfinite(edge)) edge = 0.0;
  // Without an edge zone the crop only follows a goal on or past its edge, at the zone's full speed.
  if (sensitiveArea <= 0.0) return edge <= 0.0 ? 7.0 * speed * dtSeconds : 0.0;
  if (edge > sensitiveArea) return 0.0;
  return (1.0 + 6.0 * (sensitiveArea - edge) / sensitiveArea) * speed * dtSeconds;
}

void Framer::setX1(double value) {
  // The inner maximum keeps the upper bound from falling below the lower one when the crop is
  // wider than the picture.
  x1_.set(std::clamp(value, 0.0, std::max(0.0, 1.0 - frameWidth_.get())));
}

void Framer::setY1(double value) {
  y1_.set(std::clamp(value, 0.0, std::max(0.0, 1.0 - frameHeight_.get())));
}

void Framer::setFrameSize(double width, double height) {
  const bool changed = width != frameWidth_.get() || height != frameHeight_.get();
  frameWidth_.set(width);
  frameHeight_.set(height);
  if (changed) onFrameSizeChanged();
}

void Framer::requestAdjust() {
  std::lock_guard lock(requestMutex_);
  adjustRequested_ = true;
}

void Framer::startManualMove(double x, double y) {
  std::lock_guard lock(requestMutex_);
  // A new move replaces a running one; the higher generation keeps the old one's end from
  // cancelling it.
  manualMove_ = {true, x, y, manualMove_.generation + 1};
}

bool Framer::isManualMoveActive() const {
  std::lock_guard lock(requestMutex_);
  return manualMove_.active;
}

live::CropFrameDto cropFrameFromFramer(std::int64_t deviceId, const Framer& framer) {
  return live::CropFrameDto::fromCrop(deviceId, framer.x1(), framer.y1(), framer.frameWidth(), framer.frameHeight());
}

}  // namespace tavo::director::framer
