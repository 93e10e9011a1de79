/*
 * Describes partial component settings as plain structs of optionals, each paired with a
 * RecordShape specialization that supplies its names and a tuple of its fields.
 * ComponentSettingsPatch holds one of the structs, and the free functions answer questions about
 * whichever it holds by visiting it. Generic record code can reach the fields through the shape
 * without knowing the struct. A new kind therefore needs a struct, a shape and a place in the
 * variant, and a new field must be added both to its struct and to that struct's fields().
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/geometry_shapes.h"
#include "records/horse_course_settings.h"
#include "records/tracking_mode.h"
#include "records/value_record.h"

// Partial settings of the six component kinds that a preset can change. Every component is optional: a missing one
// keeps the component's current value. `enabled` is no setting: it switches the component on or off after the
// merge. Patches check nothing; the settings record they are merged into applies its defaults and clamps.
namespace tavo::records {

// "PERSON_TRACK": partial settings of a person tracker (target choice, recognitions, detection window).
struct PersonTrackerComponentSettingsPatch {
  // Three states: true asks for on, false asks for off, and empty asks for nothing. Testing the
  // optional itself tells only whether a request is present, so a present false must not be
  // mistaken for a missing value.
  std::optional<bool> enabled{};
  std::optional<TrackingMode> trackingMode{};
  // Zero is a present value like any other number; only an empty optional means that the patch
  // leaves the target alone.
  std::optional<std::int32_t> targetFaceId{};
  std::optional<bool> reIdEnabled{};
  std::optional<bool> faceIdEnabled{};
  // Replaced as one value: a patch cannot name a single border, so a sender that wants to move one
  // must supply the complete limits.
  std::optional<geometry::BorderLimits> detectionLimits{};

  // Defined in the .cpp, where the RecordShape specialization further down this header is already
  // visible. C++20 derives != from it.
  bool operator==(const PersonTrackerComponentSettingsPatch& other) const;
};

// "HORSE_TRACK": partial settings of a horse tracker; SINGLE is read here but refused when merged.
struct HorseTrackerComponentSettingsPatch {
  std::optional<bool> enabled{};
  // Uses the same enum as the person tracker, so the type admits modes that this component does
  // not take.
  std::optional<TrackingMode> trackingMode{};
  std::optional<geometry::BorderLimits> detectionLimits{};

  bool operator==(const HorseTrackerComponentSettingsPatch& other) const;
};

// "AUTO_MOVE": partial settings of the automatic-move director.
struct AutoMoveDirectorComponentSettingsPatch {
  std::optional<bool> enabled{};
  // The struct has no constructors and stays an aggregate, so a caller can name just what changes,
  // as in {.delaySeconds = 2.5}, and the other members start empty.
  std::optional<double> delaySeconds{};
  std::optional<geometry::AutoMoveVariant> autoMoveVariant{};
  // Pan, tilt and zoom limits are separate optionals; setting one leaves the other two missing,
  // not zero.
  std::optional<double> maxPanSpeed{};
  std::optional<double> maxTiltSpeed{};
  std::optional<double> maxZoomSpeed{};
  // Minimum and maximum travel independently. A patch that carries only a minimum of 30 cannot
  // tell whether it exceeds the maximum in force, so their order can be judged only once both
  // values are known after the merge.
  std::optional<double> presetMoveMinDistanceDegrees{};
  std::optional<double> presetMoveMaxDistanceDegrees{};
  std::optional<bool> presetRepeat{};
  std::optional<double> presetMoveSpeed{};
  std::optional<std::string> presetFilterKey{};

  bool operator==(const AutoMoveDirectorComponentSettingsPatch& other) const;
};

// "HEAD_DIRECTOR": partial settings of the head-tracking director; the shot size is a ShotSize name.
struct HeadTrackingDirectorComponentSettingsPatch {
  std::optional<bool> enabled{};
  std::optional<bool> ruleOfThirds{};
  std::optional<float> sensitivity{};
  std::optional<geometry::Point> target{};
  std::optional<geometry::BorderLimits> borderLimits{};
  // An enum here, while the horse director has a float under the same member name and the lecture
  // director uses doubles for its shot sizes; values cannot be copied across kinds without
  // conversion.
  std::optional<geometry::ShotSize> targetShotSize{};
  std::optional<geometry::PanicBehaviorType> panicBehavior{};
  std::optional<bool> focusAssistEnabled{};
  // The radius and the resume time are two separate requests; either may be present without the
  // other.
  std::optional<double> steadyRadius{};
  std::optional<double> steadyResumeTimeSeconds{};
  std::optional<geometry::BlockedAxes> blockedAxes{};
  std::optional<bool> blockMovementWhenLive{};

  bool operator==(const HeadTrackingDirectorComponentSettingsPatch& other) const;
};

// "HORSE_DIRECTOR": partial settings of the horse-tracking director.
struct HorseTrackingDirectorComponentSettingsPatch {
  std::optional<bool> enabled{};
  std::optional<float> sensitivity{};
  std::optional<geometry::Point> target{};
  std::optional<geometry::BorderLimits> borderLimits{};
  // A fraction of the frame here, not a ShotSize.
  std::optional<float> targetShotSize{};
  std::optional<geometry::PanicBehaviorType> panicBehavior{};
  std::optional<bool> focusAssistEnabled{};
  std::optional<geometry::BlockedAxes> blockedAxes{};
  std::optional<bool> useTargetMovementForRuleOfThirds{};
  std::optional<bool> useHorseDirectionForRuleOfThirds{};
  // The switch and the strength below are independent: a strength without the switch leaves the
  // switch's current state, and turning the switch off does not need a strength.
  std::optional<bool> useAdaptiveSensitivity{};
  std::optional<float> adaptivityStrength{};
  // Replaces the whole course; points are never merged one by one.
  std::optional<HorseCourseSettings> course{};

  bool operator==(const HorseTrackingDirectorComponentSettingsPatch& other) const;
};

// "LECTURE_DIRECTOR": partial settings of the lecture director.
struct LectureDirectorComponentSettingsPatch {
  std::optional<bool> enabled{};
  // Replaces the whole list; an empty list empties it.
  std::optional<std::vector<std::int64_t>> blackboardPresetIds{};
  // An empty optional already means "keep", so this field has no separate way to say "remove"; the
  // list above can, because a present but empty list is a value.
  std::optional<std::int64_t> stagePresetId{};
  // The tracking shot size is a double but the sensitivity below is a float, so the sensitivity is
  // held with less precision.
  std::optional<double> trackingShotSize{};
  std::optional<float> trackingSensitivity{};
  std::optional<double> trackingSteadyRadius{};
  std::optional<double> steadyResumeTimeSeconds{};
  std::optional<geometry::Point> trackingTarget{};
  std::optional<double> timeTrackingSwitch{};
  std::optional<double> timeSceneChange{};
  std::optional<double> presetSpeed{};
  std::optional<geometry::BorderLimits> borderLimits{};
  std::optional<bool> adaptiveShotSizeEnabled{};
  // As with other minimum and maximum pairs, one bound may arrive alone, and nothing here compares
  // the two.
  std::optional<double> minDizzinessScore{};
  std::optional<double> maxDizzinessScore{};
  // Whole seconds, unlike the double used for steadyResumeTimeSeconds: 2.5 has no exact form in
  // this field or the next.
  std::optional<std::int32_t> decreaseTargetHeadHeightSeconds{};
  std::optional<std::int32_t> increaseTargetHeadHeightSeconds{};
  // The wide target and wide shot size stand beside trackingTarget and trackingShotSize; setting
  // one pair does not imply the other.
  std::optional<geometry::Point> wideTrackingTarget{};
  std::optional<double> wideTrackingShotSize{};
  std::optional<bool> continuousBlackboard{};
  std::optional<double> sensitiveBlackboardArea{};
  std::optional<double> continuousBlackboardAcceleration{};
  std::optional<bool> gestureAnalysis{};

  bool operator==(const LectureDirectorComponentSettingsPatch& other) const;
};

// A patch of any of the six kinds, chosen in JSON by the discriminator "type".
using ComponentSettingsPatch =
    std::variant<PersonTrackerComponentSettingsPatch, HorseTrackerComponentSettingsPatch,
                 AutoMoveDirectorComponentSettingsPatch, HeadTrackingDirectorComponentSettingsPatch,
                 LectureDirectorComponentSettingsPatch, HorseTrackingDirectorComponentSettingsPatch>;

// The patch's request to switch its component on or off; none leaves the on/off state as it is.
std::optional<bool> enabled(const ComponentSettingsPatch& patch);

// The discriminator of the patch's kind ("PERSON_TRACK", ...).
std::string_view patchType(const ComponentSettingsPatch& patch);

// The simple class name of the component the patch addresses ("PersonTrackerComponent", ...), for log lines.
std::string_view patchedComponentName(const ComponentSettingsPatch& patch);

// Accepts the variant, so a single patch struct also converts to it implicitly at the call.
std::string toString(const ComponentSettingsPatch& patch);

// Ties the struct to its names. Each fields() entry pairs a text name with a member pointer; the
// compiler checks the pointer but not the text, so renaming a member does not rename its entry. A
// member left out of the tuple cannot be reached through the shape.
template <>
struct RecordShape<PersonTrackerComponentSettingsPatch> {
  using T = PersonTrackerComponentSettingsPatch;
  static constexpr std::string_view kName = "PersonTrackerComponentSettingsPatch";
  // patchType() returns this text as the discriminator, so it must differ from that of every other
  // kind.
  static constexpr std::string_view kType = "PERSON_TRACK";
  static constexpr std::string_view kComponent = "PersonTrackerComponent";
  // The member pointers have different types, hence a tuple and not an array; code that walks it
  // must handle each element's type at compile time.
  static constexpr auto fields() {
    return std::make_tuple(component("enabled", &T::enabled), component("trackingMode", &T::trackingMode),
                           component("targetFaceId", &T::targetFaceId), component("reIdEnabled", &T::reIdEnabled),
                           component("faceIdEnabled", &T::faceIdEnabled),
                           component("detectionLimits", &T::detectionLimits));
  }
};

template <>
struct RecordShape<HorseTrackerComponentSettingsPatch> {
  using T = HorseTrackerComponentSettingsPatch;
  static constexpr std::string_view kName = "HorseTrackerComponentSettingsPatch";
  static constexpr std::string_view kType = "HORSE_TRACK";
  static constexpr std::string_view kComponent = "HorseTrackerComponent";
  // Lists three fields against the person tracker's six; the face and re-identification settings
  // have no counterpart in this struct.
  static constexpr auto fields() {
    return std::make_tuple(component("enabled", &T::enabled), component("trackingMode", &T::trackingMode),
                           component("detectionLimits", &T::detectionLimits));
  }
};

template <>
struct RecordShape<AutoMoveDirectorComponentSettingsPatch> {
  using T = AutoMoveDirectorComponentSettingsPatch;
  static constexpr std::string_view kName = "AutoMoveDirectorComponentSettingsPatch";
  static constexpr std::string_view kType = "AUTO_MOVE";
  static constexpr std::string_view kComponent = "AutoMoveDirectorComponent";
  // The entries follow the declaration order of the struct, which makes it easy to check that none
  // of its members is missing.
  static constexpr auto fields() {
    return std::make_tuple(component("enabled", &T::enabled), component("delaySeconds", &T::delaySeconds),
                           component("autoMoveVariant", &T::autoMoveVariant), component("maxPanSpeed", &T::maxPanSpeed),
                           component("maxTiltSpeed", &T::maxTiltSpeed), component("maxZoomSpeed", &T::maxZoomSpeed),
                           component("presetMoveMinDistanceDegrees", &T::presetMoveMinDistanceDegrees),
                           component("presetMoveMaxDistanceDegrees", &T::presetMoveMaxDistanceDegrees),
                           component("presetRepeat", &T::presetRepeat),
                           component("presetMoveSpeed", &T::presetMoveSpeed),
                           component("presetFilterKey", &T::presetFilterKey));
  }
};

template <>
struct RecordShape<HeadTrackingDirectorComponentSettingsPatch> {
  using T = HeadTrackingDirectorComponentSettingsPatch;
  static constexpr std::string_view kName = "HeadTrackingDirectorComponentSettingsPatch";
  static constexpr std::string_view kType = "HEAD_DIRECTOR";
  static constexpr std::string_view kComponent = "HeadTrackingDirectorComponent";
  // T is the struct of this specialization, so &T::targetShotSize picks the ShotSize member here
  // and the float member in the horse director's shape.
  static constexpr auto fields() {
    return std::make_tuple(
        component("enabled", &T::enabled), component("ruleOfThirds", &T::ruleOfThirds),
        component("sensitivity", &T::sensitivity), component("target", &T::target),
        component("borderLimits", &T::borderLimits), component("targetShotSize", &T::targetShotSize),
        component("panicBehavior", &T::panicBehavior), component("focusAssistEnabled", &T::focusAssistEnabled),
        component("steadyRadius", &T::steadyRadius), component("steadyResumeTimeSeconds", &T::steadyResumeTimeSeconds),
        component("blockedAxes", &T::blockedAxes), component("blockMovementWhenLive", &T::blockMovementWhenLive));
  }
};

template <>
struct RecordShape<HorseTrackingDirectorComponentSettingsPatch> {
  using T = HorseTrackingDirectorComponentSettingsPatch;
  static constexpr std::string_view kName = "HorseTrackingDirectorComponentSettingsPatch";
  static constexpr std::string_view kType = "HORSE_DIRECTOR";
  static constexpr std::string_view kComponent = "HorseTrackingDirectorComponent";
  // `course` is a single entry holding a whole settings record, so code walking this tuple meets
  // it as one optional value.
  static constexpr auto fields() {
    return std::make_tuple(
        component("enabled", &T::enabled), component("sensitivity", &T::sensitivity), component("target", &T::target),
        component("borderLimits", &T::borderLimits), component("targetShotSize", &T::targetShotSize),
        component("panicBehavior", &T::panicBehavior), component("focusAssistEnabled", &T::focusAssistEnabled),
        component("blockedAxes", &T::blockedAxes),
        component("useTargetMovementForRuleOfThirds", &T::useTargetMovementForRuleOfThirds),
        component("useHorseDirectionForRuleOfThirds", &T::useHorseDirectionForRuleOfThirds),
        component("useAdaptiveSensitivity", &T::useAdaptiveSensitivity),
        component("adaptivityStrength", &T::adaptivityStrength), component("course", &T::course));
  }
};

template <>
struct RecordShape<LectureDirectorComponentSettingsPatch> {
  using T = LectureDirectorComponentSettingsPatch;
  static constexpr std::string_view kName = "LectureDirectorComponentSettingsPatch";
  static constexpr std::string_view kType = "LECTURE_DIRECTOR";
  static constexpr std::string_view kComponent = "LectureDirectorComponent";
  // The longest of the six lists, with 23 entries matching the 23 members; a new lecture setting
  // has to raise both counts.
  static constexpr auto fields() {
    return std::make_tuple(
        component("enabled", &T::enabled), component("blackboardPresetIds", &T::blackboardPresetIds),
        component("stagePresetId", &T::stagePresetId), component("trackingShotSize", &T::trackingShotSize),
        component("trackingSensitivity", &T::trackingSensitivity),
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

}  // namespace tavo::records

// Lets patches serve as keys in unordered containers, with the call operator inherited from
// ValueHash. The alias names a std::variant, so this explicit specialization takes the place of
// the library's own variant hash, which would need a std::hash for each struct. It must be visible
// before the hash is first used. Equal patches must hash alike; variant equality compares the held
// kind first, then calls that struct's operator==.
template <>
struct std::hash<tavo::records::ComponentSettingsPatch> : tavo::records::ValueHash {};
