/*
 * Each tracking step feeds the detector's score through a smoothed value into a sliding history,
 * then picks the normal shot, the wide shot or a blend of the two. The direction and the time of
 * the last change drive the choice: a change sets both, the next five seconds blend, and after
 * that the direction tells which shot is held. Changed settings or a reset throw away score and
 * history and lead back to the normal shot.
 */
#include "director/lecture/adaptive_shot_size.h"

#include <algorithm>

#include "core/java_text.h"
#include "director/director_logger.h"

namespace tavo::director::lecture {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

AdaptiveShotSizeResult normalShot(const director::LectureDirectorComponentSettings& settings) {
  return {settings.trackingShotSize(), settings.trackingTarget()};
}

AdaptiveShotSizeResult wideShot(const director::LectureDirectorComponentSettings& settings) {
  return {settings.wideTrackingShotSize(), settings.wideTrackingTarget()};
}

}  // namespace

std::string AdaptiveShotSizeResult::toString() const {
  return core::RecordText("AdaptiveShotSizeResult")
      .add("targetHeadHeight", targetHeadHeight)
      .add("targetPoint", targetPoint.toString())
      .str();
}

AdaptiveShotSizeResult AdaptiveShotSize::updateAndGet(const Settings& settings, std::int64_t now) {
  if (!settings.adaptiveShotSizeEnabled()) {
    // Clearing the direction makes a later enabling start from the normal shot instead of resuming
    // a blend. Score and history get no samples while disabled.
    direction_ = kNone;
    return normalShot(settings);
  }
  // Sampling comes before the settings check, so a reset below also discards the sample just
  // taken.
  score_.update(detector_->getDizzinessScore(now), now);
  history_->push(now, score_.value());
  if (haveSettingsChanged(settings)) {
    resetSettings(settings, now);
    return normalShot(settings);
  }
  const std::int64_t elapsed = now - lastChange_;
  // No new decision is taken while a blend runs, so a widening cannot turn round halfway.
  if (direction_ != kNone && elapsed < kTransitionNanos) return interpolateShots(settings, now);
  if (score_.value() > settings.maxDizzinessScore() && direction_ != kReduced &&
      elapsed > static_cast<std::int64_t>(settings.decreaseTargetHeadHeightSeconds()) * kSecond) {
    // The widening shows from the next step on.
    change(kReduced, "Reducing target head height due to dizziness score: ", now);
    return normalShot(settings);
  }
  if (shouldIncrease(settings, now)) {
    change(kRestored, "Resetting target head height due to low dizziness score: ", now);
    return wideShot(settings);
  }
  // kNone and kRestored both hold the normal shot.
  return direction_ == kReduced ? wideShot(settings) : normalShot(settings);
}

void AdaptiveShotSize::change(int direction, const char* message, std::int64_t now) {
  // Logged before lastChange_ is overwritten, because the message reports the time since the
  // previous change.
  directorLogger().info("%s%s - Time since last change: %lld seconds", message, core::formatDouble(score_.value()),
                        static_cast<long long>((now - lastChange_) / kSecond));
  lastChange_ = now;
  direction_ = direction;
}

// A single score at or over the minimum anywhere in the history blocks the return to the normal
// shot.
bool AdaptiveShotSize::shouldIncrease(const Settings& settings, std::int64_t now) const {
  const double minimum = settings.minDizzinessScore();
  return history_->allMatch([minimum](double score) { return score < minimum; }) &&
         now - lastChange_ > static_cast<std::int64_t>(settings.increaseTargetHeadHeightSeconds()) * kSecond &&
         direction_ == kReduced;
}

AdaptiveShotSizeResult AdaptiveShotSize::interpolateShots(const Settings& settings, std::int64_t now) const {
  // 2.5 s after a change t is 0.5, so head heights of 0.2 and 0.1 blend to 0.15.
  const double t = std::clamp(static_cast<double>(now - lastChange_) / static_cast<double>(kTransitionNanos), 0.0, 1.0);
  const AdaptiveShotSizeResult from = direction_ == kReduced ? normalShot(settings) : wideShot(settings);
  const AdaptiveShotSizeResult to = direction_ == kReduced ? wideShot(settings) : normalShot(settings);
  const auto between = [t](double a, double b) { return a + (b - a) * t; };
  return {between(from.targetHeadHeight, to.targetHeadHeight),
          geometry::Point(between(from.targetPoint.getX(), to.targetPoint.getX()),
                          between(from.targetPoint.getY(), to.targetPoint.getY()))};
}

// The score limits and the wait before widening are read from the settings on every step and need
// no reset. The wait before narrowing is compared because it also sets the length of the history
// window.
bool AdaptiveShotSize::haveSettingsChanged(const Settings& settings) const {
  return settings.trackingShotSize() != trackingShotSize_ || settings.wideTrackingShotSize() != wideTrackingShotSize_ ||
         !(settings.trackingTarget() == trackingTarget_) || !(settings.wideTrackingTarget() == wideTrackingTarget_) ||
         settings.increaseTargetHeadHeightSeconds() != increaseTargetHeadHeightSeconds_;
}

void AdaptiveShotSize::resetSettings(const Settings& settings, std::int64_t now) {
  directorLogger().info("Resetting Adaptive Shot Size due to configured target head height: %s",
                        core::formatDouble(settings.trackingShotSize()));
  trackingShotSize_ = settings.trackingShotSize();
  wideTrackingShotSize_ = settings.wideTrackingShotSize();
  trackingTarget_ = settings.trackingTarget();
  wideTrackingTarget_ = settings.wideTrackingTarget();
  increaseTargetHeadHeightSeconds_ = settings.increaseTargetHeadHeightSeconds();
  detector_ = std::make_unique<DizzinessDetector>();
  score_ = tracking::TrackingValue(kScoreRate);
  history_ = std::make_unique<core::TimedSlidingWindow<double>>(
      static_cast<std::int64_t>(increaseTargetHeadHeightSeconds_) * kSecond);
  // Both waits start again from here.
  lastChange_ = now;
  direction_ = kNone;
}

// lastChange_ stays, so the wait before the next widening still counts from the earlier change or
// settings reset.
void AdaptiveShotSize::reset() {
  directorLogger().info("Resetting Adaptive Shot Size");
  direction_ = kNone;
  detector_ = std::make_unique<DizzinessDetector>();
  score_ = tracking::TrackingValue(kScoreRate);
  history_->clear();
}

}  // namespace tavo::director::lecture
