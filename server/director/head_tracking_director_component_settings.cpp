/*
 * Builds, patches and compares head-tracking settings as whole values. New objects made from
 * defaults, from single values or from a patch end up in the one long constructor, which fills in
 * absent values and limits the numbers. The with methods wrap a single change in a patch, and
 * toPatch goes the other way. Comparison and text are left to the records helpers, so no second
 * list of fields is kept here.
 */
#include "director/head_tracking_director_component_settings.h"

#include <stdexcept>

#include "records/settings_clamp.h"

namespace tavo::director {

// Delegates to the long constructor, so the defaults pass through the same limits as any other
// values.
HeadTrackingDirectorComponentSettings::HeadTrackingDirectorComponentSettings()
    : HeadTrackingDirectorComponentSettings(
          false, 0.5f, geometry::Point(0.5, 0.33), geometry::BorderLimits(), geometry::ShotSize::WIDE,
          geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, false, 0.12, 0.5, geometry::BlockedAxes(), false) {}

// Absent optionals get the values the default constructor uses. Numbers out of range are pulled to
// the nearest limit instead of being refused: a sensitivity of 1.4 becomes 1.0 and a steady radius
// of 0.5 becomes 0.3. A steady radius of 0 is in range and stays.
HeadTrackingDirectorComponentSettings::HeadTrackingDirectorComponentSettings(
    bool ruleOfThirds, float sensitivity, std::optional<geometry::Point> target,
    std::optional<geometry::BorderLimits> borderLimits, std::optional<geometry::ShotSize> targetShotSize,
    std::optional<geometry::PanicBehaviorType> panicBehavior, bool focusAssistEnabled, double steadyRadius,
    double steadyResumeTimeSeconds, std::optional<geometry::BlockedAxes> blockedAxes, bool blockMovementWhenLive)
    : ruleOfThirds_(ruleOfThirds),
      sensitivity_(records::clampSetting(sensitivity, 0.0f, 1.0f)),
      target_(target.value_or(geometry::Point(0.5, 0.33))),
      borderLimits_(borderLimits.value_or(geometry::BorderLimits())),
      targetShotSize_(targetShotSize.value_or(geometry::ShotSize::WIDE)),
      panicBehavior_(panicBehavior.value_or(geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT)),
      focusAssistEnabled_(focusAssistEnabled),
      steadyRadius_(records::clampSetting(steadyRadius, 0.0, 0.3)),
      // A document without the key reads 0, which means the default here.
      steadyResumeTimeSeconds_(
          records::clampSetting(steadyResumeTimeSeconds == 0 ? 0.5 : steadyResumeTimeSeconds, 0.1, 2.0)),
      blockedAxes_(blockedAxes.value_or(geometry::BlockedAxes())),
      blockMovementWhenLive_(blockMovementWhenLive) {}

// Fields absent from the patch keep their current value. The result is normalised again, so a
// patch with a resume time of 0 gives 0.5, while 0.05 gives 0.1. The patch's enabled flag is not
// part of these settings and is not read.
HeadTrackingDirectorComponentSettings HeadTrackingDirectorComponentSettings::patched(
    const records::HeadTrackingDirectorComponentSettingsPatch& patch) const {
  return HeadTrackingDirectorComponentSettings(
      patch.ruleOfThirds.value_or(ruleOfThirds_), patch.sensitivity.value_or(sensitivity_),
      patch.target.value_or(target_), patch.borderLimits.value_or(borderLimits_),
      patch.targetShotSize.value_or(targetShotSize_), patch.panicBehavior.value_or(panicBehavior_),
      patch.focusAssistEnabled.value_or(focusAssistEnabled_), patch.steadyRadius.value_or(steadyRadius_),
      patch.steadyResumeTimeSeconds.value_or(steadyResumeTimeSeconds_), patch.blockedAxes.value_or(blockedAxes_),
      patch.blockMovementWhenLive.value_or(blockMovementWhenLive_));
}

// Accepts the general patch variant and throws std::invalid_argument when it holds another
// component's patch, so a misdirected patch is not silently ignored.
HeadTrackingDirectorComponentSettings HeadTrackingDirectorComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  const auto* own = std::get_if<records::HeadTrackingDirectorComponentSettingsPatch>(&patch);
  if (own == nullptr) {
    throw std::invalid_argument("HeadTrackingDirectorComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  return patched(*own);
}

records::HeadTrackingDirectorComponentSettingsPatch HeadTrackingDirectorComponentSettings::toPatch(bool enabled) const {
  // Filled by position, so the order must match the patch's fields; swapping the two neighbouring
  // doubles would still compile.
  return {enabled,         ruleOfThirds_,         sensitivity_,        target_,       borderLimits_,
          targetShotSize_, panicBehavior_,        focusAssistEnabled_, steadyRadius_, steadyResumeTimeSeconds_,
          blockedAxes_,    blockMovementWhenLive_};
}

HeadTrackingDirectorComponentSettings HeadTrackingDirectorComponentSettings::withBorderLimits(
    const geometry::BorderLimits& borderLimits) const {
  // The other fields of the patch stay empty, which keeps their current values.
  return patched(records::HeadTrackingDirectorComponentSettingsPatch{.borderLimits = borderLimits});
}

HeadTrackingDirectorComponentSettings HeadTrackingDirectorComponentSettings::withFocusAssistEnabled(
    bool focusAssistEnabled) const {
  return patched(records::HeadTrackingDirectorComponentSettingsPatch{.focusAssistEnabled = focusAssistEnabled});
}

bool HeadTrackingDirectorComponentSettings::operator==(const HeadTrackingDirectorComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const HeadTrackingDirectorComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::director
