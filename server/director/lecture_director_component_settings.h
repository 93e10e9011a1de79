/*
 * Declares an immutable value record for the lecture director and the shape that describes its
 * fields to the records helpers. Callers read through const getters and obtain changes as new
 * objects, so a shared record never changes under a reader unless its holder assigns over it. The
 * getters return normalised values, which means that readers can rely on the ranges without
 * checking them again. A new setting has to be added to the field list, the long constructor, its
 * getter, the patch conversions and the shape together.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/component_settings_patch.h"

namespace tavo::director {

// Settings of the lecture director: its blackboard and stage presets, the tracking and wide shots, the timing of
// switches between them, the adaptive shot size and the continuous blackboard following. Immutable; every record
// passes the normalising constructor. Preset commands change it through LectureDirectorComponentSettingsPatch.
class LectureDirectorComponentSettings {
 public:
  // Marks an unset stage preset and is the default. The constructor does not clamp preset ids, so
  // this negative value survives; compare with it before using the id.
  static constexpr std::int64_t kNoPreset = -1;

  // Gives a complete, usable record with no blackboard presets and no stage preset.
  LectureDirectorComponentSettings();
  // Clamps every number to its range; an exact 0 (what a document without the key reads) takes the default for
  // the steady resume time, the wide shot size, the blackboard area and its acceleration.
  LectureDirectorComponentSettings(
      std::optional<std::vector<std::int64_t>> blackboardPresetIds, std::int64_t stagePresetId, double trackingShotSize,
      float trackingSensitivity, double trackingSteadyRadius, double steadyResumeTimeSeconds,
      std::optional<geometry::Point> trackingTarget, double timeTrackingSwitch, double timeSceneChange,
      double presetSpeed, std::optional<geometry::BorderLimits> borderLimits, bool adaptiveShotSizeEnabled,
      double minDizzinessScore, double maxDizzinessScore, std::int32_t decreaseTargetHeadHeightSeconds,
      std::int32_t increaseTargetHeadHeightSeconds, std::optional<geometry::Point> wideTrackingTarget,
      double wideTrackingShotSize, bool continuousBlackboard, double sensitiveBlackboardArea,
      double continuousBlackboardAcceleration, std::optional<bool> gestureAnalysis);

  // The reference points into this record, so it must not outlive it; this matters when it is
  // called on a temporary returned by patched. The list may be empty.
  const std::vector<std::int64_t>& blackboardPresetIds() const { return blackboardPresetIds_; }
  std::int64_t stagePresetId() const { return stagePresetId_; }
  // Between 0.03 and 0.7, so it is never 0 and can be divided by.
  double trackingShotSize() const { return trackingShotSize_; }
  // Single precision, unlike the other fractional settings; between 0 and 1.
  float trackingSensitivity() const { return trackingSensitivity_; }
  // Between 0 and 0.3, where 0 is a legal value.
  double trackingSteadyRadius() const { return trackingSteadyRadius_; }
  // Between 0.1 and 2 seconds.
  double steadyResumeTimeSeconds() const { return steadyResumeTimeSeconds_; }
  // Both coordinates lie between 0 and 1.
  const geometry::Point& trackingTarget() const { return trackingTarget_; }
  // Between 1 and 30, like the scene change time, so neither can be switched off with 0.
  double timeTrackingSwitch() const { return timeTrackingSwitch_; }
  double timeSceneChange() const { return timeSceneChange_; }
  // Between 0 and 1, and 0 is kept as given.
  double presetSpeed() const { return presetSpeed_; }
  const geometry::BorderLimits& borderLimits() const { return borderLimits_; }
  bool adaptiveShotSizeEnabled() const { return adaptiveShotSizeEnabled_; }
  // Both scores lie between 0 and 2, but their order is not guaranteed. A patch that sets only
  // this one to 1.5 leaves the default maximum at 0.17.
  double minDizzinessScore() const { return minDizzinessScore_; }
  double maxDizzinessScore() const { return maxDizzinessScore_; }
  // Whole seconds between 0 and 600, as for the increase; 0 is possible, so check before dividing.
  std::int32_t decreaseTargetHeadHeightSeconds() const { return decreaseTargetHeadHeightSeconds_; }
  std::int32_t increaseTargetHeadHeightSeconds() const { return increaseTargetHeadHeightSeconds_; }
  const geometry::Point& wideTrackingTarget() const { return wideTrackingTarget_; }
  // Between 0.01 and 0.7. It is independent of trackingShotSize and may be the larger of the two.
  double wideTrackingShotSize() const { return wideTrackingShotSize_; }
  bool continuousBlackboard() const { return continuousBlackboard_; }
  // Between 0.01 and 0.5.
  double sensitiveBlackboardArea() const { return sensitiveBlackboardArea_; }
  // Between 0.5 and 5.
  double continuousBlackboardAcceleration() const { return continuousBlackboardAcceleration_; }
  bool gestureAnalysis() const { return gestureAnalysis_; }

  // The overload for callers that know the patch type; it does not throw for a wrong type.
  LectureDirectorComponentSettings patched(const records::LectureDirectorComponentSettingsPatch& patch) const;
  // Throws std::invalid_argument if the patch belongs to another component.
  LectureDirectorComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  records::LectureDirectorComponentSettingsPatch toPatch(bool enabled) const;
  LectureDirectorComponentSettings withBlackboardPresetIds(std::vector<std::int64_t> blackboardPresetIds) const;
  LectureDirectorComponentSettings withBorderLimits(const geometry::BorderLimits& borderLimits) const;
  LectureDirectorComponentSettings withPresetIds(std::vector<std::int64_t> blackboardPresetIds,
                                                 std::int64_t stagePresetId) const;

  bool operator==(const LectureDirectorComponentSettings& other) const;

 private:
  // Declared in the order of the constructor's initialisers, because C++ initialises members in
  // declaration order whatever the initialiser list says.
  std::vector<std::int64_t> blackboardPresetIds_;
  std::int64_t stagePresetId_;
  double trackingShotSize_;
  float trackingSensitivity_;
  double trackingSteadyRadius_;
  double steadyResumeTimeSeconds_;
  geometry::Point trackingTarget_;
  double timeTrackingSwitch_;
  double timeSceneChange_;
  double presetSpeed_;
  geometry::BorderLimits borderLimits_;
  bool adaptiveShotSizeEnabled_;
  double minDizzinessScore_;
  double maxDizzinessScore_;
  std::int32_t decreaseTargetHeadHeightSeconds_;
  std::int32_t increaseTargetHeadHeightSeconds_;
  geometry::Point wideTrackingTarget_;
  double wideTrackingShotSize_;
  bool continuousBlackboard_;
  double sensitiveBlackboardArea_;
  double continuousBlackboardAcceleration_;
  bool gestureAnalysis_;
};

std::string toString(const LectureDirectorComponentSettings& settings);

}  // namespace tavo::director

// Stands after the class because taking the getters' addresses needs the complete type, and in the
// header so that the specialisation is visible wherever the record is used.
template <>
struct tavo::records::RecordShape<tavo::director::LectureDirectorComponentSettings> {
  using T = tavo::director::LectureDirectorComponentSettings;
  static constexpr std::string_view kName = "LectureDirectorComponentSettings";
  // Pairs each field's text name with its getter, in constructor order. The names are plain
  // strings, so renaming a getter does not change them.
  static constexpr auto fields() {
    return std::make_tuple(
        component("blackboardPresetIds", &T::blackboardPresetIds), component("stagePresetId", &T::stagePresetId),
        component("trackingShotSize", &T::trackingShotSize), component("trackingSensitivity", &T::trackingSensitivity),
        component("trackingSteadyRadius", &T::trackingSteadyRadius),
        component("steadyResumeTimeSeconds", &T::steadyResumeTimeSeconds),
        component("trackingTarget", &T::trackingTarget), component("timeTrackingSwitch", &T::timeTrackingSwitch),
        component("timeSceneChange", &T::timeSceneChange), component("presetSpeed", &T::presetSpeed),
        component("borderLimits", &T::borderLimits), component("adaptiveShotSizeEnabled", &T::adaptiveShotSizeEnabled),
        component("minDizzinessScore", &T::minDizzinessScore), component("maxDizzinessScore", &T::maxDizzinessScore),
        component("decreaseTargetHeadHeightSeconds", &T::decreaseTargetHeadHeightSeconds),
        component("increaseTargetHeadHeightSeconds", &T::increaseTargetHeadHeightSeconds),
        component("wideTrackingTarget", &T::wideTrackingTarget),
        component("wideTrackingShotSize", &T::wideTrackingShotSize),
        component("continuousBlackboard", &T::continuousBlackboard),
        component("sensitiveBlackboardArea", &T::sensitiveBlackboardArea),
        component("continuousBlackboardAcceleration", &T::continuousBlackboardAcceleration),
        component("gestureAnalysis", &T::gestureAnalysis));
  }
};
