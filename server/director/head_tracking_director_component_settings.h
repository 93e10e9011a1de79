/*
 * Holds one set of head-tracking values behind read-only getters and describes it to the records
 * code as named components. A change produces a new object through patched() or one of the with
 * methods, so an object shared between threads keeps its values while others read it. The plain
 * getters serve the directors, and the stored ones give the same values in the optional form the
 * constructor accepts. The record shape at the end ties both together: it lists the components in
 * the order of the constructor's parameters.
 */
#pragma once

#include <optional>
#include <string>

#include "director/tracking_director_configuration.h"
#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/component_settings_patch.h"
#include "records/geometry_shapes.h"
#include "records/value_record.h"

namespace tavo::director {

// Settings of the head-tracking director: where in the frame it holds the head, how tightly it frames, how it
// reacts to losing the target, its steady mode and the axes and window it keeps to. Immutable; every record passes
// the normalising constructor. Preset commands change it through HeadTrackingDirectorComponentSettingsPatch.
class HeadTrackingDirectorComponentSettings final : public TrackingDirectorConfiguration {
 public:
  HeadTrackingDirectorComponentSettings();
  // An empty optional selects the default for that value; the flags and numbers have to be given.
  // The parameter order is repeated in the record shape below and in patched(), so a new parameter
  // has to be added in those places too.
  HeadTrackingDirectorComponentSettings(bool ruleOfThirds, float sensitivity, std::optional<geometry::Point> target,
                                        std::optional<geometry::BorderLimits> borderLimits,
                                        std::optional<geometry::ShotSize> targetShotSize,
                                        std::optional<geometry::PanicBehaviorType> panicBehavior,
                                        bool focusAssistEnabled, double steadyRadius, double steadyResumeTimeSeconds,
                                        std::optional<geometry::BlockedAxes> blockedAxes, bool blockMovementWhenLive);

  bool ruleOfThirds() const { return ruleOfThirds_; }
  float sensitivity() const override { return sensitivity_; }
  // Refers into this object, so a caller must keep the settings alive while using it.
  const geometry::Point& target() const override { return target_; }
  const geometry::BorderLimits& borderLimits() const override { return borderLimits_; }
  geometry::ShotSize targetShotSize() const { return targetShotSize_; }
  geometry::PanicBehaviorType panicBehavior() const override { return panicBehavior_; }
  bool focusAssistEnabled() const override { return focusAssistEnabled_; }
  // Lies between 0 and 0.3. With 0, the framing check falls back to a radius of its own.
  double steadyRadius() const { return steadyRadius_; }
  // Lies between 0.1 and 2.0 seconds, because the constructor replaces 0 before limiting.
  double steadyResumeTimeSeconds() const { return steadyResumeTimeSeconds_; }
  const geometry::BlockedAxes& blockedAxes() const override { return blockedAxes_; }
  bool blockMovementWhenLive() const { return blockMovementWhenLive_; }
  // The same as components of the stored form, where a document may lack them.
  std::optional<geometry::Point> storedTarget() const { return target_; }
  // Holds a value here, as the constructor has already resolved an empty optional.
  std::optional<geometry::BorderLimits> storedBorderLimits() const { return borderLimits_; }
  std::optional<geometry::ShotSize> storedTargetShotSize() const { return targetShotSize_; }
  std::optional<geometry::PanicBehaviorType> storedPanicBehavior() const { return panicBehavior_; }
  std::optional<geometry::BlockedAxes> storedBlockedAxes() const { return blockedAxes_; }

  // Picked when the patch type is known; the overload below takes the variant and throws if it
  // holds a patch for another component.
  HeadTrackingDirectorComponentSettings patched(const records::HeadTrackingDirectorComponentSettingsPatch& patch) const;
  HeadTrackingDirectorComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  // The settings do not know whether their component is enabled, so the caller supplies the flag.
  // The other fields are filled in, so applying the patch to any settings of this type reproduces
  // these values.
  records::HeadTrackingDirectorComponentSettingsPatch toPatch(bool enabled) const;
  HeadTrackingDirectorComponentSettings withBorderLimits(const geometry::BorderLimits& borderLimits) const;
  HeadTrackingDirectorComponentSettings withFocusAssistEnabled(bool focusAssistEnabled) const;

  bool operator==(const HeadTrackingDirectorComponentSettings& other) const;

 private:
  // Written by the constructor and changed by no method; the range rules of the getters rest on
  // that.
  bool ruleOfThirds_;
  float sensitivity_;
  geometry::Point target_;
  geometry::BorderLimits borderLimits_;
  geometry::ShotSize targetShotSize_;
  geometry::PanicBehaviorType panicBehavior_;
  bool focusAssistEnabled_;
  double steadyRadius_;
  double steadyResumeTimeSeconds_;
  geometry::BlockedAxes blockedAxes_;
  bool blockMovementWhenLive_;
};

std::string toString(const HeadTrackingDirectorComponentSettings& settings);

}  // namespace tavo::director

// Lets the records helpers work on the settings without knowing the class. The specialisation has
// to be visible wherever those helpers are used with this type, hence its place in the header.
template <>
struct tavo::records::RecordShape<tavo::director::HeadTrackingDirectorComponentSettings> {
  using T = tavo::director::HeadTrackingDirectorComponentSettings;
  static constexpr std::string_view kName = "HeadTrackingDirectorComponentSettings";
  // The strings are the component names and the getters supply the values. A field left out here
  // would be missing from what the records helpers see, even though the class still has it.
  static constexpr auto fields() {
    return std::make_tuple(
        component("ruleOfThirds", &T::ruleOfThirds), component("sensitivity", &T::sensitivity),
        component("target", &T::storedTarget), component("borderLimits", &T::storedBorderLimits),
        component("targetShotSize", &T::storedTargetShotSize), component("panicBehavior", &T::storedPanicBehavior),
        component("focusAssistEnabled", &T::focusAssistEnabled), component("steadyRadius", &T::steadyRadius),
        component("steadyResumeTimeSeconds", &T::steadyResumeTimeSeconds),
        component("blockedAxes", &T::storedBlockedAxes), component("blockMovementWhenLive", &T::blockMovementWhenLive));
  }
};
