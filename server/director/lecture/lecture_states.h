#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "director/lecture/lecture_head_tracker.h"
#include "director/lecture/state_args.h"
#include "tracking/tracking_value.h"

namespace tavo::director::lecture {

// Follows the lecturer's head; goes to a blackboard when the lecturer has turned to it for long enough and to
// the stage when the lecturer has been missing for long enough.
class TrackingLectureState final : public LectureState {
 public:
  std::unique_ptr<LectureState> update(const StateArgs& args) override;
  const std::string& name() const override {
    static const std::string kName = "Tracking";
    return kName;
  }
  LectureStateKind kind() const override { return LectureStateKind::TRACKING; }

  LectureHeadTracker& headTracker() { return headTracker_; }

 private:
  std::unique_ptr<LectureState> leave(std::unique_ptr<LectureState> next, const StateArgs& args, std::int64_t now);
  std::unique_ptr<LectureState> updateLecturerLooksBackward(const StateArgs& args, const tracking::Person& person);
  void updateMovementScore(const StateArgs& args, bool reset, std::int64_t now);

  LectureHeadTracker headTracker_;
  std::optional<std::int64_t> lostSince_;
  std::optional<std::int64_t> backwardSince_;
  std::int64_t lastScoreReport_ = -1;
  bool initialised_ = false;
};

// Holds one blackboard preset; when the lecturer has left the picture for long enough it moves to the
// neighbouring blackboard on the side the lecturer was last seen, or to the stage.
class BlackboardLectureState final : public LectureState {
 public:
  explicit BlackboardLectureState(std::int64_t presetId) : presetId_(presetId) {}

  std::unique_ptr<LectureState> update(const StateArgs& args) override;
  // The preset's name once it was played, "Blackboard" before.
  const std::string& name() const override {
    static const std::string kUnplayed = "Blackboard";
    return presetName_ ? *presetName_ : kUnplayed;
  }
  LectureStateKind kind() const override { return LectureStateKind::BLACKBOARD; }

  std::int64_t presetId() const { return presetId_; }

 private:
  std::int64_t updateLostTime(LectureDirectorService& service, std::int64_t deviceId, std::int64_t now);
  void playPreset(LectureDirectorService& service, double speed, std::int64_t now);
  std::unique_ptr<LectureState> trySwitchBlackboard(const StateArgs& args);

  const std::int64_t presetId_;
  std::optional<std::int64_t> frontFacingSince_;
  std::optional<std::int64_t> lostSince_;
  std::optional<std::string> presetName_;
  std::int64_t playedAt_ = -1;
  std::int64_t startedAt_ = -1;
  // Unset until the lecturer was seen there.
  std::optional<std::int64_t> leftSeen_;
  std::optional<std::int64_t> rightSeen_;
};

// Pans along a row of blackboard presets, keeping the lecturer inside a central band (or following a pointing
// arm), with tilt and zoom interpolated between the presets.
class ContinuousBlackboardLectureState final : public LectureState {
 public:
  ContinuousBlackboardLectureState();

  std::unique_ptr<LectureState> update(const StateArgs& args) override;
  const std::string& name() const override {
    static const std::string kName = "Continuous Blackboard";
    return kName;
  }
  LectureStateKind kind() const override { return LectureStateKind::CONTINUOUS_BLACKBOARD; }

  // The wanted pan speed for the lecturer at the last seen x.
  double calculatePanSpeed(const tracking::Person* person, double area, bool gestures) const;

 private:
  bool init(const StateArgs& args);
  void track(const StateArgs& args);

  std::optional<std::int64_t> frontFacingSince_;
  std::optional<std::int64_t> lostSince_;
  HeadTrackerConfig config_;
  tracking::AsymmetricTrackingValue panSpeed_{1.5, 6.0};
  std::vector<geometry::PTZPosition> positions_;
  double lastX_ = 0.5;
  bool initialised_ = false;
};

// Holds the stage preset (or the home position) while nobody is tracked.
class LostLectureState final : public LectureState {
 public:
  std::unique_ptr<LectureState> update(const StateArgs& args) override;
  const std::string& name() const override {
    static const std::string kName = "Stage";
    return kName;
  }
  LectureStateKind kind() const override { return LectureStateKind::STAGE; }

 private:
  void moveToStage(const StateArgs& args);
  static bool isOutOfTrackingBounds(const StateArgs& args);

  std::int64_t playedAt_ = -1;
};

}  // namespace tavo::director::lecture
