/*
 * Builds and transforms the immutable settings record of the horse-tracking director. Every way to
 * obtain a changed record runs through the concrete patched overload, which merges the patch with
 * the current values and hands the result to the full constructor, so bounds and fallbacks are
 * applied in one place. The variant overload first checks the patch's type, and the with...
 * methods are patches with a single field. toPatch goes the other way and writes out the whole
 * record.
 */
#include "director/horse_tracking_director_component_settings.h"

#include <stdexcept>

#include "records/settings_clamp.h"

namespace tavo::director {
namespace {

// Shared by the default constructor and by the full constructor when no course is given, so both
// end with the same disabled course.
records::HorseCourseSettings defaultCourse() {
  return records::HorseCourseSettings(false, {}, 0.8);
}

}  // namespace

// Delegates, so the defaults pass the same bounds as any other values. The arguments are
// positional: the lone false after the blocked axes is useTargetMovementForRuleOfThirds, and the
// two trues are the horse direction and the adaptive sensitivity.
HorseTrackingDirectorComponentSettings::HorseTrackingDirectorComponentSettings()
    : HorseTrackingDirectorComponentSettings(0.4f, geometry::Point(0.5, 0.5), geometry::BorderLimits(), 0.15f,
                                             geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, false,
                                             geometry::BlockedAxes(), false, true, true, 0.5f, defaultCourse()) {}

// Numbers out of range are bounded, not rejected: a sensitivity of 1.7 becomes 1.0 and a shot size
// of 0 becomes 0.01. The fallbacks for missing parts repeat the default constructor's values, so a
// default changed in only one of the two makes a default record differ from one built with missing
// parts.
HorseTrackingDirectorComponentSettings::HorseTrackingDirectorComponentSettings(
    float sensitivity, std::optional<geometry::Point> target, std::optional<geometry::BorderLimits> borderLimits,
    float targetShotSize, std::optional<geometry::PanicBehaviorType> panicBehavior, bool focusAssistEnabled,
    std::optional<geometry::BlockedAxes> blockedAxes, bool useTargetMovementForRuleOfThirds,
    bool useHorseDirectionForRuleOfThirds, bool useAdaptiveSensitivity, float adaptivityStrength,
    std::optional<records::HorseCourseSettings> course)
    : sensitivity_(records::clampSetting(sensitivity, 0.0f, 1.0f)),
      target_(target.value_or(geometry::Point(0.5, 0.5))),
      borderLimits_(borderLimits.value_or(geometry::BorderLimits())),
      targetShotSize_(records::clampSetting(targetShotSize, 0.01f, 1.0f)),
      panicBehavior_(panicBehavior.value_or(geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT)),
      focusAssistEnabled_(focusAssistEnabled),
      blockedAxes_(blockedAxes.value_or(geometry::BlockedAxes())),
      useTargetMovementForRuleOfThirds_(useTargetMovementForRuleOfThirds),
      useHorseDirectionForRuleOfThirds_(useHorseDirectionForRuleOfThirds),
      useAdaptiveSensitivity_(useAdaptiveSensitivity),
      adaptivityStrength_(records::clampSetting(adaptivityStrength, 0.0f, 1.0f)),
      course_(course ? std::move(*course) : defaultCourse()) {}

// A field absent from the patch keeps its current value. A present one replaces the old value
// whole, so a new course or new border limits are not merged with the previous ones.
HorseTrackingDirectorComponentSettings HorseTrackingDirectorComponentSettings::patched(
    const records::HorseTrackingDirectorComponentSettingsPatch& patch) const {
  return HorseTrackingDirectorComponentSettings(
      patch.sensitivity.value_or(sensitivity_), patch.target.value_or(target_),
      patch.borderLimits.value_or(borderLimits_), patch.targetShotSize.value_or(targetShotSize_),
      patch.panicBehavior.value_or(panicBehavior_), patch.focusAssistEnabled.value_or(focusAssistEnabled_),
      patch.blockedAxes.value_or(blockedAxes_),
      patch.useTargetMovementForRuleOfThirds.value_or(useTargetMovementForRuleOfThirds_),
      patch.useHorseDirectionForRuleOfThirds.value_or(useHorseDirectionForRuleOfThirds_),
      patch.useAdaptiveSensitivity.value_or(useAdaptiveSensitivity_),
      patch.adaptivityStrength.value_or(adaptivityStrength_), patch.course.value_or(course_));
}

HorseTrackingDirectorComponentSettings HorseTrackingDirectorComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  const auto* own = std::get_if<records::HorseTrackingDirectorComponentSettingsPatch>(&patch);
  // A patch meant for another component is refused with an exception and not ignored; this record
  // stays as it was.
  if (own == nullptr) {
    throw std::invalid_argument("HorseTrackingDirectorComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  // The dereferenced pointer has the concrete patch type, so this picks the other overload and
  // does not recurse.
  return patched(*own);
}

records::HorseTrackingDirectorComponentSettingsPatch HorseTrackingDirectorComponentSettings::toPatch(
    bool enabled) const {
  // The values are matched to the patch's members by position. Swapping two neighbouring flags
  // would still compile and silently exchange their meaning.
  return {enabled,
          sensitivity_,
          target_,
          borderLimits_,
          targetShotSize_,
          panicBehavior_,
          focusAssistEnabled_,
          blockedAxes_,
          useTargetMovementForRuleOfThirds_,
          useHorseDirectionForRuleOfThirds_,
          useAdaptiveSensitivity_,
          adaptivityStrength_,
          course_};
}

HorseTrackingDirectorComponentSettings HorseTrackingDirectorComponentSettings::withBorderLimits(
    const geometry::BorderLimits& borderLimits) const {
  // The fields not named here stay empty, and patched reads empty as unchanged.
  return patched(records::HorseTrackingDirectorComponentSettingsPatch{.borderLimits = borderLimits});
}

HorseTrackingDirectorComponentSettings HorseTrackingDirectorComponentSettings::withFocusAssistEnabled(
    bool focusAssistEnabled) const {
  return patched(records::HorseTrackingDirectorComponentSettingsPatch{.focusAssistEnabled = focusAssistEnabled});
}

bool HorseTrackingDirectorComponentSettings::operator==(const HorseTrackingDirectorComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const HorseTrackingDirectorComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::director
