#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "director/head_tracker.h"
#include "director/lecture/adaptive_shot_size.h"
#include "director/lecture/state_args.h"

namespace tavo::director::lecture {

// The head tracker of the lecture director's Tracking state: its target point and head height come from adaptive
// shot size, it brakes at the settings' borders and announces steady mode through the service. A new one is made
// for every tracking phase. Update thread only.
class LectureHeadTracker final : public HeadTracker {
 public:
  LectureHeadTracker();

  // One step: refreshes the borders and the shot, tracks, and feeds the movement to the dizziness detector.
  ptz::PTZMovement track(const tracking::Person& person, const StateArgs& args, std::int64_t now);
  void updateConfig(const LectureSettings& settings);

  AdaptiveShotSize& adaptiveShotSize() { return adaptiveShotSize_; }
  // Null before the first track.
  AreaLimiter* areaLimiter() { return areaLimiter_.get(); }
  const AdaptiveShotSizeResult& lastResult() const { return lastResult_; }

 protected:
  geometry::Point getTargetPoint(const tracking::Person& person) override;
  geometry::Point getTrackingPoint(const tracking::Person& person) override;
  ptz::PTZMovement limitMovement(const ptz::PTZMovement& movement, std::int64_t now) override;
  void onUpdateSteady(bool enabled) override;

 private:
  AdaptiveShotSize adaptiveShotSize_;
  std::unique_ptr<AreaLimiter> areaLimiter_;
  std::optional<std::int64_t> deviceId_;
  LectureDirectorService* service_ = nullptr;
  std::shared_ptr<const LectureSettings> settings_;
  AdaptiveShotSizeResult lastResult_{0.17, geometry::Point(0.5, 0.25)};
};

}  // namespace tavo::director::lecture
