/*
 * Declares the director's settings as a value that is replaced, never edited: the patching methods
 * are const and return a new record. The same fields are exposed twice, as plain getters for the
 * director's configuration interface and, where a part may be missing in storage, as optional
 * getters for the record description at the end. That description lists the fields in the order of
 * the full constructor's parameters and with matching types. A new field therefore has to be
 * carried through the constructor, the patching methods, the getters and the description.
 */
#pragma once

#include <optional>
#include <string>

#include "director/horse_tracking_configuration.h"
#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/component_settings_patch.h"
#include "records/horse_course_settings.h"
#include "records/value_record.h"

namespace tavo::director {

// Settings of the horse-tracking director: where and how large it frames the horse, how it places it by the rule
// of thirds, its adaptive sensitivity and the optional course it follows. Immutable; every record passes the
// normalising constructor. Preset commands change it through HorseTrackingDirectorComponentSettingsPatch.
class HorseTrackingDirectorComponentSettings final : public HorseTrackingConfiguration {
 public:
  // Also the usual starting point for a partly specified record: construct the defaults, then call
  // patched with the few fields that differ.
  HorseTrackingDirectorComponentSettings();
  // A missing course becomes a disabled one without points and adherence 0.8.
  HorseTrackingDirectorComponentSettings(float sensitivity, std::optional<geometry::Point> target,
                                         std::optional<geometry::BorderLimits> borderLimits, float targetShotSize,
                                         std::optional<geometry::PanicBehaviorType> panicBehavior,
                                         bool focusAssistEnabled, std::optional<geometry::BlockedAxes> blockedAxes,
                                         bool useTargetMovementForRuleOfThirds, bool useHorseDirectionForRuleOfThirds,
                                         bool useAdaptiveSensitivity, float adaptivityStrength,
                                         std::optional<records::HorseCourseSettings> course);

  float sensitivity() const override { return sensitivity_; }
  // The getters that return a reference point into this object. One taken from the temporary
  // result of patched or withBorderLimits dangles once the statement ends, so keep the new record
  // first.
  const geometry::Point& target() const override { return target_; }
  const geometry::BorderLimits& borderLimits() const override { return borderLimits_; }
  // A fraction of the frame, not a ShotSize.
  float targetShotSize() const override { return targetShotSize_; }
  geometry::PanicBehaviorType panicBehavior() const override { return panicBehavior_; }
  bool focusAssistEnabled() const override { return focusAssistEnabled_; }
  const geometry::BlockedAxes& blockedAxes() const override { return blockedAxes_; }
  bool useTargetMovementForRuleOfThirds() const override { return useTargetMovementForRuleOfThirds_; }
  bool useHorseDirectionForRuleOfThirds() const override { return useHorseDirectionForRuleOfThirds_; }
  bool useAdaptiveSensitivity() const override { return useAdaptiveSensitivity_; }
  // Kept independently of useAdaptiveSensitivity, so switching the adaptation off and on again
  // through patches brings back the earlier strength.
  float adaptivityStrength() const override { return adaptivityStrength_; }
  const records::HorseCourseSettings& course() const override { return course_; }
  // The same as components of the stored form, where a document may lack them.
  std::optional<geometry::Point> storedTarget() const { return target_; }
  // The stored getters never return an empty optional, because the constructor has already filled
  // in every missing part. The optional type only mirrors the constructor's parameter.
  std::optional<geometry::BorderLimits> storedBorderLimits() const { return borderLimits_; }
  std::optional<geometry::PanicBehaviorType> storedPanicBehavior() const { return panicBehavior_; }
  std::optional<geometry::BlockedAxes> storedBlockedAxes() const { return blockedAxes_; }
  std::optional<records::HorseCourseSettings> storedCourse() const { return course_; }

  // Takes the exact patch type, which overload resolution prefers to converting it into the
  // general patch below.
  HorseTrackingDirectorComponentSettings patched(
      const records::HorseTrackingDirectorComponentSettingsPatch& patch) const;
  // For callers that hold a patch of any component; throws std::invalid_argument when it belongs
  // to a different one.
  HorseTrackingDirectorComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  // The enabled state is not part of this record, so the caller supplies it. All the other fields
  // are set, and applying the result to another record therefore overwrites everything there.
  records::HorseTrackingDirectorComponentSettingsPatch toPatch(bool enabled) const;
  HorseTrackingDirectorComponentSettings withBorderLimits(const geometry::BorderLimits& borderLimits) const;
  HorseTrackingDirectorComponentSettings withFocusAssistEnabled(bool focusAssistEnabled) const;

  bool operator==(const HorseTrackingDirectorComponentSettings& other) const;

 private:
  // The members are not const, which leaves the record assignable, but no method changes them
  // after construction. Sensitivity lies in 0..1.
  float sensitivity_;
  geometry::Point target_;
  geometry::BorderLimits borderLimits_;
  // Bounded to 0.01..1, so it is never zero.
  float targetShotSize_;
  geometry::PanicBehaviorType panicBehavior_;
  bool focusAssistEnabled_;
  geometry::BlockedAxes blockedAxes_;
  bool useTargetMovementForRuleOfThirds_;
  bool useHorseDirectionForRuleOfThirds_;
  bool useAdaptiveSensitivity_;
  float adaptivityStrength_;
  // Always present; a horse tracked without a course has a disabled one here, so readers check its
  // state and not its existence.
  records::HorseCourseSettings course_;
};

std::string toString(const HorseTrackingDirectorComponentSettings& settings);

}  // namespace tavo::director

// Specialises a template of another namespace, hence its place outside tavo::director. It stays in
// the header beside the class so that code using the record sees it before the template is
// instantiated for this type.
template <>
struct tavo::records::RecordShape<tavo::director::HorseTrackingDirectorComponentSettings> {
  using T = tavo::director::HorseTrackingDirectorComponentSettings;
  static constexpr std::string_view kName = "HorseTrackingDirectorComponentSettings";
  // Order and types follow the full constructor: optional parameters are paired with the stored
  // getters, plain ones with the ordinary getters. Moving an entry breaks that match, and between
  // neighbouring flags the types would not reveal it.
  static constexpr auto fields() {
    return std::make_tuple(
        component("sensitivity", &T::sensitivity), component("target", &T::storedTarget),
        component("borderLimits", &T::storedBorderLimits), component("targetShotSize", &T::targetShotSize),
        component("panicBehavior", &T::storedPanicBehavior), component("focusAssistEnabled", &T::focusAssistEnabled),
        component("blockedAxes", &T::storedBlockedAxes),
        component("useTargetMovementForRuleOfThirds", &T::useTargetMovementForRuleOfThirds),
        component("useHorseDirectionForRuleOfThirds", &T::useHorseDirectionForRuleOfThirds),
        component("useAdaptiveSensitivity", &T::useAdaptiveSensitivity),
        component("adaptivityStrength", &T::adaptivityStrength), component("course", &T::storedCourse));
  }
};
