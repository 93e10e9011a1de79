#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/timed_sliding_window.h"
#include "director/lecture/dizziness_detector.h"
#include "director/lecture_director_component_settings.h"
#include "geometry/point.h"
#include "tracking/tracking_value.h"

namespace tavo::director::lecture {

// The shot the lecture head tracker steers with: how tall the head should be and where it should sit.
struct AdaptiveShotSizeResult {
  double targetHeadHeight = 0.0;
  geometry::Point targetPoint;

  bool operator==(const AdaptiveShotSizeResult& other) const {
    return targetHeadHeight == other.targetHeadHeight && targetPoint == other.targetPoint;
  }
  // "AdaptiveShotSizeResult[targetHeadHeight=0.17, targetPoint=Point{x=0.5, y=0.25}]"
  std::string toString() const;
};

// Widens the lecturer's shot when following has been restless for long and narrows it again once it has been
// calm: the smoothed dizziness score over a maximum (and long enough since the last change) moves head height and
// target point to the wide shot over 5 s; a history all under the minimum moves them back. Owned by the lecture
// head tracker; not synchronised, the lecture director hands it resets on its update thread.
class AdaptiveShotSize {
 public:
  using Settings = director::LectureDirectorComponentSettings;

  static constexpr std::int64_t kTransitionNanos = 5'000'000'000;
  static constexpr double kScoreRate = 0.1;

  // The shot for this tracking step.
  AdaptiveShotSizeResult updateAndGet(const Settings& settings, std::int64_t now);
  // Forgets the score and the widening; the settings it was reset for stay.
  void reset();

  DizzinessDetector& detector() { return *detector_; }
  double score() const { return score_.value(); }
  // Going to or holding the wide shot.
  bool isReduced() const { return direction_ == kReduced; }

 private:
  static constexpr int kNone = -1;
  static constexpr int kReduced = 0;
  static constexpr int kRestored = 1;

  bool haveSettingsChanged(const Settings& settings) const;
  void resetSettings(const Settings& settings, std::int64_t now);
  bool shouldIncrease(const Settings& settings, std::int64_t now) const;
  void change(int direction, const char* message, std::int64_t now);
  AdaptiveShotSizeResult interpolateShots(const Settings& settings, std::int64_t now) const;

  std::unique_ptr<DizzinessDetector> detector_ = std::make_unique<DizzinessDetector>();
  tracking::TrackingValue score_{kScoreRate};
  std::unique_ptr<core::TimedSlidingWindow<double>> history_ =
      std::make_unique<core::TimedSlidingWindow<double>>(90'000'000'000);

  // The settings of the last reset.
  geometry::Point trackingTarget_{0, 0};
  geometry::Point wideTrackingTarget_{0, 0};
  double trackingShotSize_ = 0.0;
  double wideTrackingShotSize_ = 0.0;
  std::int32_t increaseTargetHeadHeightSeconds_ = 0;

  int direction_ = kNone;
  std::int64_t lastChange_ = 0;
};

}  // namespace tavo::director::lecture
