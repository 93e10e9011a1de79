/*
 * Turns raw values into a normalised settings record and derives changed copies from it. The long
 * constructor is the single gate: the default constructor delegates to it, and both patched
 * methods and the with helpers end in it, so a changed record keeps the same ranges as a fresh
 * one. A change travels as a patch in which an empty field means that the present value stays. The
 * opposite way, toPatch writes a whole record out as a patch.
 */
#include "director/lecture_director_component_settings.h"

#include <stdexcept>

#include "records/settings_clamp.h"

namespace tavo::director {
namespace {

// What a missing or zero wide shot size becomes; the default record itself holds 0.05.
constexpr double kZeroWideTrackingShotSize = 0.07115133106708527;

// Has to run before the clamp, which would otherwise lift a 0 to the lower bound and hide it. A
// steady resume time of 0 becomes 0.5 this way, where the clamp alone would give 0.1. The test is
// exact: 0.001 is not replaced and ends at 0.1.
double orIfZero(double value, double replacement) {
  return value == 0 ? replacement : value;
}

}  // namespace

// These values pass the same clamps as any others and already lie inside the ranges, so they come
// out unchanged. The wide shot size of 0.05 is not 0 and therefore does not trigger the
// replacement.
LectureDirectorComponentSettings::LectureDirectorComponentSettings()
    : LectureDirectorComponentSettings(std::vector<std::int64_t>{}, kNoPreset, 0.17, 0.5f, 0.2, 0.5,
                                       geometry::Point(0.5, 0.25), 5.0, 5.0, 0.4, geometry::BorderLimits(), true, 0.04,
                                       0.17, 45, 60, geometry::Point(0.5, 0.25), 0.05, false, 0.25, 1.0, true) {}

// An absent optional gets a fallback: an empty preset list, the point (0.5, 0.25) for either
// target, default border limits, gesture analysis on. Preset ids are stored as given, with no
// range check and no removal of duplicates. For numbers without a zero replacement, 0 is an
// ordinary input: a tracking shot size of 0 ends at 0.03, while a head height time of 0 stays 0.
LectureDirectorComponentSettings::LectureDirectorComponentSettings(
    std::optional<std::vector<std::int64_t>> blackboardPresetIds, std::int64_t stagePresetId, double trackingShotSize,
    float trackingSensitivity, double trackingSteadyRadius, double steadyResumeTimeSeconds,
    std::optional<geometry::Point> trackingTarget, double timeTrackingSwitch, double timeSceneChange,
    double presetSpeed, std::optional<geometry::BorderLimits> borderLimits, bool adaptiveShotSizeEnabled,
    double minDizzinessScore, double maxDizzinessScore, std::int32_t decreaseTargetHeadHeightSeconds,
    std::int32_t increaseTargetHeadHeightSeconds, std::optional<geometry::Point> wideTrackingTarget,
    double wideTrackingShotSize, bool continuousBlackboard, double sensitiveBlackboardArea,
    double continuousBlackboardAcceleration, std::optional<bool> gestureAnalysis)
    : blackboardPresetIds_(blackboardPresetIds ? std::move(*blackboardPresetIds) : std::vector<std::int64_t>{}),
      stagePresetId_(stagePresetId),
      trackingShotSize_(records::clampSetting(trackingShotSize, 0.03, 0.7)),
      trackingSensitivity_(records::clampSetting(trackingSensitivity, 0.0f, 1.0f)),
      trackingSteadyRadius_(records::clampSetting(trackingSteadyRadius, 0.0, 0.3)),
      steadyResumeTimeSeconds_(records::clampSetting(orIfZero(steadyResumeTimeSeconds, 0.5), 0.1, 2.0)),
      trackingTarget_(trackingTarget.value_or(geometry::Point(0.5, 0.25)).clamp(0, 1)),
      timeTrackingSwitch_(records::clampSetting(timeTrackingSwitch, 1.0, 30.0)),
      timeSceneChange_(records::clampSetting(timeSceneChange, 1.0, 30.0)),
      presetSpeed_(records::clampSetting(presetSpeed, 0.0, 1.0)),
      borderLimits_(borderLimits.value_or(geometry::BorderLimits())),
      adaptiveShotSizeEnabled_(adaptiveShotSizeEnabled),
      // Clamped each by itself: nothing keeps the minimum below the maximum.
      minDizzinessScore_(records::clampSetting(minDizzinessScore, 0.0, 2.0)),
      maxDizzinessScore_(records::clampSetting(maxDizzinessScore, 0.0, 2.0)),
      decreaseTargetHeadHeightSeconds_(records::clampSetting(decreaseTargetHeadHeightSeconds, 0, 600)),
      increaseTargetHeadHeightSeconds_(records::clampSetting(increaseTargetHeadHeightSeconds, 0, 600)),
      wideTrackingTarget_(wideTrackingTarget.value_or(geometry::Point(0.5, 0.25)).clamp(0, 1)),
      wideTrackingShotSize_(
          records::clampSetting(orIfZero(wideTrackingShotSize, kZeroWideTrackingShotSize), 0.01, 0.7)),
      continuousBlackboard_(continuousBlackboard),
      sensitiveBlackboardArea_(records::clampSetting(orIfZero(sensitiveBlackboardArea, 0.25), 0.01, 0.5)),
      continuousBlackboardAcceleration_(
          records::clampSetting(orIfZero(continuousBlackboardAcceleration, 1.0), 0.5, 5.0)),
      gestureAnalysis_(gestureAnalysis.value_or(true)) {}

// Merges field by field into a new record and leaves this one untouched. The enabled flag that
// toPatch writes is not read here, since the record has no place for it.
LectureDirectorComponentSettings LectureDirectorComponentSettings::patched(
    const records::LectureDirectorComponentSettingsPatch& patch) const {
  // The merged values are clamped again, so a patched blackboard area of 0.9 is stored as 0.5 and
  // a patched 0 as 0.25. Kept values do not drift: they are in range already, and the fields with
  // a zero replacement have lower bounds above 0. The arguments are positional and many neighbours
  // share a type, so a swapped pair would still compile.
  return LectureDirectorComponentSettings(
      patch.blackboardPresetIds.value_or(blackboardPresetIds_), patch.stagePresetId.value_or(stagePresetId_),
      patch.trackingShotSize.value_or(trackingShotSize_), patch.trackingSensitivity.value_or(trackingSensitivity_),
      patch.trackingSteadyRadius.value_or(trackingSteadyRadius_),
      patch.steadyResumeTimeSeconds.value_or(steadyResumeTimeSeconds_), patch.trackingTarget.value_or(trackingTarget_),
      patch.timeTrackingSwitch.value_or(timeTrackingSwitch_), patch.timeSceneChange.value_or(timeSceneChange_),
      patch.presetSpeed.value_or(presetSpeed_), patch.borderLimits.value_or(borderLimits_),
      patch.adaptiveShotSizeEnabled.value_or(adaptiveShotSizeEnabled_),
      patch.minDizzinessScore.value_or(minDizzinessScore_), patch.maxDizzinessScore.value_or(maxDizzinessScore_),
      patch.decreaseTargetHeadHeightSeconds.value_or(decreaseTargetHeadHeightSeconds_),
      patch.increaseTargetHeadHeightSeconds.value_or(increaseTargetHeadHeightSeconds_),
      patch.wideTrackingTarget.value_or(wideTrackingTarget_),
      patch.wideTrackingShotSize.value_or(wideTrackingShotSize_),
      patch.continuousBlackboard.value_or(continuousBlackboard_),
      patch.sensitiveBlackboardArea.value_or(sensitiveBlackboardArea_),
      patch.continuousBlackboardAcceleration.value_or(continuousBlackboardAcceleration_),
      patch.gestureAnalysis.value_or(gestureAnalysis_));
}

// Accepts the general patch type but applies it only if it holds the lecture director's own
// alternative.
LectureDirectorComponentSettings LectureDirectorComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  // get_if returns null for another alternative instead of throwing, which lets the error below
  // name the type that was passed.
  const auto* own = std::get_if<records::LectureDirectorComponentSettingsPatch>(&patch);
  if (own == nullptr) {
    throw std::invalid_argument("LectureDirectorComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  // Dereferencing gives the specific patch type, so this picks the other overload and does not
  // recurse.
  return patched(*own);
}

// Fills every setting, so applying the result to another record overwrites all of its values with
// these. The flag comes from the caller because the record does not hold it.
records::LectureDirectorComponentSettingsPatch LectureDirectorComponentSettings::toPatch(bool enabled) const {
  // Positional as well: the flag first, then the settings in constructor order.
  return {enabled,
          blackboardPresetIds_,
          stagePresetId_,
          trackingShotSize_,
          trackingSensitivity_,
          trackingSteadyRadius_,
          steadyResumeTimeSeconds_,
          trackingTarget_,
          timeTrackingSwitch_,
          timeSceneChange_,
          presetSpeed_,
          borderLimits_,
          adaptiveShotSizeEnabled_,
          minDizzinessScore_,
          maxDizzinessScore_,
          decreaseTargetHeadHeightSeconds_,
          increaseTargetHeadHeightSeconds_,
          wideTrackingTarget_,
          wideTrackingShotSize_,
          continuousBlackboard_,
          sensitiveBlackboardArea_,
          continuousBlackboardAcceleration_,
          gestureAnalysis_};
}

// An empty list counts as a value here and clears the presets; it does not mean that the old ones
// stay.
LectureDirectorComponentSettings LectureDirectorComponentSettings::withBlackboardPresetIds(
    std::vector<std::int64_t> blackboardPresetIds) const {
  return patched(records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::move(blackboardPresetIds)});
}

LectureDirectorComponentSettings LectureDirectorComponentSettings::withBorderLimits(
    const geometry::BorderLimits& borderLimits) const {
  return patched(records::LectureDirectorComponentSettingsPatch{.borderLimits = borderLimits});
}

// Replaces both in one step, so no record with new blackboard presets and the old stage preset
// exists in between. Passing kNoPreset clears the stage preset.
LectureDirectorComponentSettings LectureDirectorComponentSettings::withPresetIds(
    std::vector<std::int64_t> blackboardPresetIds, std::int64_t stagePresetId) const {
  return patched(records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::move(blackboardPresetIds),
                                                                .stagePresetId = stagePresetId});
}

bool LectureDirectorComponentSettings::operator==(const LectureDirectorComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const LectureDirectorComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::director
