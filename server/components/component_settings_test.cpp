/*
 * Tests the settings records of six component kinds, alone and wrapped as device records. Sample
 * supplies a patch type, a kind and a non-default record for each, and the typed suite runs the
 * same patch, JSON, equality and hash checks over all six. The tests after it pin what is
 * particular to a kind: the ranges values are clamped to, the fallbacks for missing input and the
 * combinations that are refused. Many of them pass out-of-range or empty arguments straight to a
 * constructor and read the result back through the getters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "components/device_core.h"
#include "components/horse_tracker_component_settings.h"
#include "components/person_tracker_component_settings.h"
#include "devices/shaped_settings.h"
#include "director/auto_move_director_component_settings.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/horse_tracking_director_component_settings.h"
#include "director/lecture_director_component_settings.h"

namespace tavo::components {

using devices::Patchable;
using devices::settingsRecordName;
using devices::ShapedSettings;

using director::AutoMoveDirectorComponentSettings;
using director::HeadTrackingDirectorComponentSettings;
using director::HorseTrackingDirectorComponentSettings;
using director::LectureDirectorComponentSettings;
namespace {

using geometry::BlockedAxes;
using geometry::BorderLimits;
using geometry::Point;
using records::TrackingMode;

// Well inside the default borders of about 6.283 either way, so a sample that uses these can't be
// mistaken for one whose limits were lost.
const BorderLimits kLimits(0.5, -0.5, 0.25, -0.25);

// For each settings kind: its patch kind and one record that differs from the defaults in every component.
template <class Settings>
struct Sample;

// The face flag is set outright and the mode is MANUAL, so the round trips check the stored flag
// without leaning on the rule that SINGLE mode with a target switches it on.
template <>
struct Sample<PersonTrackerComponentSettings> {
  using Patch = records::PersonTrackerComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::PERSON_TRACKER;
  static PersonTrackerComponentSettings make() { return {TrackingMode::MANUAL, 7, true, true, kLimits}; }
};
// MANUAL is the mode to use here: ALL is the default, and the constructor refuses SINGLE.
template <>
struct Sample<HorseTrackerComponentSettings> {
  using Patch = records::HorseTrackerComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::HORSE_TRACKER;
  static HorseTrackerComponentSettings make() { return {TrackingMode::MANUAL, kLimits}; }
};
// The values lie inside the accepted ranges, so the constructor leaves them as written. The speed
// of -1.0 is one of them: exactly -1 is kept, while -0.5 would become 0.
template <>
struct Sample<AutoMoveDirectorComponentSettings> {
  using Patch = records::AutoMoveDirectorComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::DIRECTOR_AUTO_MOVE;
  static AutoMoveDirectorComponentSettings make() {
    return {5.0, geometry::AutoMoveVariant::RANDOM, 0.2, 0.3, 0.4, 3.0, 30.0, false, -1.0, "room"};
  }
};
// The radius 0.2 stays under its cap of 0.3 and the resume time 1.5 lies between 0.1 and 2.0. A
// value outside would be clamped, and the sample would no longer hold what is written here.
template <>
struct Sample<HeadTrackingDirectorComponentSettings> {
  using Patch = records::HeadTrackingDirectorComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::DIRECTOR_HEAD_TRACKING;
  static HeadTrackingDirectorComponentSettings make() {
    return {true,
            0.7f,
            Point(0.4, 0.3),
            kLimits,
            geometry::ShotSize::CLOSE_UP,
            geometry::PanicBehaviorType::DO_NOTHING,
            true,
            0.2,
            1.5,
            BlockedAxes(true, false, true),
            true};
  }
};
// The fourth argument is the target shot size and the eleventh the adaptivity strength. Both are
// floats, so swapping them would still compile.
template <>
struct Sample<HorseTrackingDirectorComponentSettings> {
  using Patch = records::HorseTrackingDirectorComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::DIRECTOR_HORSE_TRACKING;
  static HorseTrackingDirectorComponentSettings make() {
    return {0.6f,
            Point(0.4, 0.6),
            kLimits,
            0.3f,
            geometry::PanicBehaviorType::RETURN_TO_HOME,
            true,
            BlockedAxes(false, true, false),
            true,
            false,
            false,
            0.9f,
            records::HorseCourseSettings(true, {{0, 0}, {0.5, 0.1}}, 0.9)};
  }
};
// Many neighbouring arguments are plain numbers that convert to one another, so the compiler won't
// catch a wrong order. Of the pair 30 and 90, the first is the decrease time for the target head
// height and the second the increase time.
template <>
struct Sample<LectureDirectorComponentSettings> {
  using Patch = records::LectureDirectorComponentSettingsPatch;
  static constexpr ComponentId kKind = ComponentId::DIRECTOR_LECTURE;
  static LectureDirectorComponentSettings make() {
    return {std::vector<std::int64_t>{4, 2},
            9,
            0.3,
            0.7f,
            0.1,
            1.0,
            Point(0.4, 0.3),
            10,
            12,
            0.6,
            kLimits,
            false,
            0.5,
            1.5,
            30,
            90,
            Point(0.6, 0.2),
            0.2,
            true,
            0.4,
            2.0,
            false};
  }
};

// Carries no state; it exists to give the typed tests a name and a type parameter.
template <class Settings>
class SettingsPatchTest : public ::testing::Test {};

using SettingsKinds = ::testing::Types<PersonTrackerComponentSettings, HorseTrackerComponentSettings,
                                       AutoMoveDirectorComponentSettings, HeadTrackingDirectorComponentSettings,
                                       HorseTrackingDirectorComponentSettings, LectureDirectorComponentSettings>;
// A new settings kind needs an entry in the list above and a Sample specialisation, otherwise the
// shared tests below skip it or don't compile.
TYPED_TEST_SUITE(SettingsPatchTest, SettingsKinds);

// Checks patches both ways: a component that a patch leaves out keeps its value, and a patch taken
// from a record carries every component that differs from the defaults.
TYPED_TEST(SettingsPatchTest, PatchesKeepWhatTheyLeaveOutAndRestoreWhatTheyHold) {
  using Patch = typename Sample<TypeParam>::Patch;
  const TypeParam defaults;
  const TypeParam sample = Sample<TypeParam>::make();
  // Without this the restore checks would pass for a patch that carries nothing. It is satisfied
  // by one differing component, so a component added later must be given a non-default value in
  // the sample by hand.
  ASSERT_FALSE(sample == defaults) << "the sample must differ from the defaults";

  EXPECT_EQ(sample.patched(Patch{}), sample);
  // The enabled flag travels with the patch but is no part of the settings, so setting it changes
  // nothing in the record.
  EXPECT_EQ(sample.patched(Patch{.enabled = false}), sample);
  EXPECT_EQ(defaults.patched(sample.toPatch(true)), sample) << toString(defaults.patched(sample.toPatch(true)));
  // The same restore through the general patch type, which can hold a patch of any kind and has to
  // be matched to this one first.
  EXPECT_EQ(defaults.patched(records::ComponentSettingsPatch(sample.toPatch(false))), sample);
  EXPECT_EQ(sample.toPatch(true).enabled, true);
  EXPECT_EQ(sample.toPatch(false).enabled, false);
}

// The patch is empty, so it is refused for its kind and not for anything it would change.
TYPED_TEST(SettingsPatchTest, RefusesAPatchOfAnotherKind) {
  using Patch = typename Sample<TypeParam>::Patch;
  records::ComponentSettingsPatch other = records::PersonTrackerComponentSettingsPatch{};
  // For the person tracker the default choice would be its own kind and would be accepted, so it
  // gets the horse tracker's patch instead.
  if constexpr (std::is_same_v<Patch, records::PersonTrackerComponentSettingsPatch>) {
    other = records::HorseTrackerComponentSettingsPatch{};
  }
  EXPECT_THROW(TypeParam().patched(other), std::invalid_argument);
}

// Exercises the device wrapper: type name, text, JSON round trip, equality, hash and patching.
TYPED_TEST(SettingsPatchTest, AsADevicesRecordTravelsComparesAndTakesPatches) {
  using Shaped = ShapedSettings<TypeParam, Sample<TypeParam>::kKind>;
  const auto sample = Shaped::of(Sample<TypeParam>::make());
  const auto defaults = Shaped::of(TypeParam());

  EXPECT_EQ(sample->typeName(), settingsRecordName(Sample<TypeParam>::kKind));
  EXPECT_EQ(sample->toString(), toString(sample->record()));
  const auto reread = Shaped::fromJson(sample->toJson());
  EXPECT_TRUE(reread->equals(*sample)) << reread->toString();
  // Equal records must hash alike, whichever way they were built.
  EXPECT_EQ(reread->hashCode(), sample->hashCode());
  EXPECT_FALSE(defaults->equals(*sample));
  // Unequal records may share a hash in principle. This holds for the chosen values, so if a
  // collision ever turns up, change the sample and not the hash.
  EXPECT_NE(defaults->hashCode(), sample->hashCode());

  // Patches through the interface, without naming the concrete settings type. The enabled flag in
  // the patch has no effect on the comparison.
  const Patchable& patchable = *defaults;
  EXPECT_TRUE(patchable.patched(sample->record().toPatch(true))->equals(*sample));
}

TEST(ShapedSettingsTest, AMemberOfTheWrongShapeIsRefusedByName) {
  using Shaped = ShapedSettings<PersonTrackerComponentSettings, ComponentId::PERSON_TRACKER>;
  auto json = Shaped::of({})->toJson();
  // The message has to name the offending component, so that whoever sent the document can find
  // it.
  json["targetFaceId"] = "seven";
  EXPECT_THAT([&] { Shaped::fromJson(json); },
              ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr("targetFaceId")));
  // The document itself must be an object; an array is refused before any component is looked at.
  EXPECT_THROW(Shaped::fromJson(nlohmann::ordered_json::array()), std::invalid_argument);
  // Records of two kinds never compare equal, even when both hold defaults.
  const auto horse = ShapedSettings<HorseTrackerComponentSettings, ComponentId::HORSE_TRACKER>::of({});
  EXPECT_FALSE(Shaped::of({})->equals(*horse));
}

// Each case is read twice, strictly and then as stored data. The first reading must throw and name
// the component, the second must succeed.
TEST(ShapedSettingsTest, NumbersNoSettingCanMeanAreRefusedFromOutsideButStoredOnesStayReadable) {
  using Shaped = ShapedSettings<HeadTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HEAD_TRACKING>;
  struct Case {
    const char* component;
    nlohmann::ordered_json value;
  };
  // Sensitivity is a float, whose largest finite value is about 3.4028e38, so 1e39 and -3.5e38 are
  // finite as doubles but don't fit. The other cases are the texts for values that JSON numbers
  // can't express.
  const Case cases[] = {
      {"sensitivity", "NaN"}, {"sensitivity", "Infinity"}, {"steadyRadius", "-Infinity"},
      {"sensitivity", 1e39},  {"sensitivity", -3.5e38},    {"steadyResumeTimeSeconds", "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " " + c.value.dump());
    auto json = Shaped::of({})->toJson();
    json[c.component] = c.value;
    // Must run before asStored is declared below, since from then on the same document is
    // accepted.
    EXPECT_THAT([&] { Shaped::fromJson(json); },
                ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr(c.component)));
    // What an earlier version stored is read as it was written, so the device keeps its components.
    records::StoredNumbers asStored;
    // The tolerance lasts as long as asStored lives, which is to the end of this pass of the loop.
    // The next case therefore starts strict again.
    EXPECT_NO_THROW(Shaped::fromJson(json));
  }
  // A double component takes any finite number; what it means is the record's own check (a clamp here).
  auto json = Shaped::of({})->toJson();
  // The value that was too large for sensitivity fits here, because the radius is a double. It is
  // read and then clamped to 0.3.
  json["steadyRadius"] = 1e39;
  EXPECT_EQ(Shaped::fromJson(json)->record().steadyRadius(), 0.3);
}

// SINGLE mode together with a target other than -1 turns recognition on, even though the flag
// passed is false. Either condition alone leaves the flag as given.
TEST(PersonTrackerComponentSettingsTest, FollowingOneFaceSwitchesFaceRecognitionOn) {
  EXPECT_TRUE(PersonTrackerComponentSettings(TrackingMode::SINGLE, 7, false, false, {}).faceIdEnabled());
  EXPECT_FALSE(PersonTrackerComponentSettings(TrackingMode::SINGLE, -1, false, false, {}).faceIdEnabled());
  EXPECT_FALSE(PersonTrackerComponentSettings(TrackingMode::ALL, 7, false, false, {}).faceIdEnabled());
  // The rule applies to the patched result, so a patch can't follow face 7 and switch recognition
  // off at the same time.
  EXPECT_TRUE(PersonTrackerComponentSettings()
                  .patched(records::PersonTrackerComponentSettingsPatch{
                      .trackingMode = TrackingMode::SINGLE, .targetFaceId = 7, .faceIdEnabled = false})
                  .faceIdEnabled());
  // Each argument left empty falls back to the value a default record has, and -1 stands for no
  // target face.
  const PersonTrackerComponentSettings missing({}, -1, {}, {}, {});
  EXPECT_EQ(missing, PersonTrackerComponentSettings());
  // Pins names, order and number format of the text. The borders print with all the digits needed
  // to read the same double back.
  EXPECT_EQ(toString(missing),
            "PersonTrackerComponentSettings[trackingMode=ALL, targetFaceId=-1, reIdEnabled=false, faceIdEnabled=false, "
            "detectionLimits=BorderLimits[rightBorder=6.283185307179586, leftBorder=-6.283185307179586, "
            "topBorder=6.283185307179586, bottomBorder=-6.283185307179586]]");
}

// Matches the whole message, not just a part of it as the tests above do, so a change of wording
// fails here.
TEST(HorseTrackerComponentSettingsTest, RefusesSingleModeAlsoThroughAPatch) {
  const char* message = "TrackingMode.SINGLE is not supported for HorseTrackerComponentSettings";
  EXPECT_THAT([] { HorseTrackerComponentSettings(TrackingMode::SINGLE, {}); },
              ::testing::ThrowsMessage<std::invalid_argument>(message));
  // Starts from a valid record, because one in SINGLE mode can't be built. The patch must not
  // become a way around the constructor's check.
  const HorseTrackerComponentSettings current(TrackingMode::MANUAL, kLimits);
  EXPECT_THAT(
      [&] { current.patched(records::HorseTrackerComponentSettingsPatch{.trackingMode = TrackingMode::SINGLE}); },
      ::testing::ThrowsMessage<std::invalid_argument>(message));
  EXPECT_EQ(HorseTrackerComponentSettings({}, {}).trackingMode(), TrackingMode::ALL);
}

// A delay of 1000 is cut to 600, and speeds of 1.5 and -0.2 are pulled to 1 and 0.
TEST(AutoMoveDirectorComponentSettingsTest, NormalisesEveryRecord) {
  const AutoMoveDirectorComponentSettings s(1000, {}, 1.5, -0.2, 0.5, 5, 1, true, -0.5, {});
  EXPECT_EQ(s.delaySeconds(), 600);
  EXPECT_EQ(s.autoMoveVariant(), geometry::AutoMoveVariant::DISABLED);
  EXPECT_EQ(s.maxPanSpeed(), 1.0);
  EXPECT_EQ(s.maxTiltSpeed(), 0.0);
  // The minimum distance passed is 5 and the maximum 1. The maximum is raised to the minimum, so
  // the range never runs backwards.
  EXPECT_EQ(s.presetMoveMaxDistanceDegrees(), 5);
  EXPECT_EQ(s.presetMoveSpeed(), 0.0);
  EXPECT_EQ(s.presetFilterKey(), "");
  // Exactly -1 is a value of its own and survives, unlike the -0.5 above, which is clamped to 0.
  EXPECT_EQ(AutoMoveDirectorComponentSettings(1, {}, 0, 0, 0, 0, 0, true, -1, "").presetMoveSpeed(), -1);
  // Clamping -0.0 gives 0.0, so records made from either compare equal.
  EXPECT_EQ(AutoMoveDirectorComponentSettings(-0.0, {}, 0, 0, 0, 0, 0, true, 0, ""),
            AutoMoveDirectorComponentSettings(0.0, {}, 0, 0, 0, 0, 0, true, 0, ""));
  EXPECT_EQ(toString(AutoMoveDirectorComponentSettings()),
            "AutoMoveDirectorComponentSettings[delaySeconds=1.0, autoMoveVariant=DISABLED, maxPanSpeed=0.1, "
            "maxTiltSpeed=0.1, maxZoomSpeed=0.1, presetMoveMinDistanceDegrees=2.0, presetMoveMaxDistanceDegrees=20.0, "
            "presetRepeat=true, presetMoveSpeed=0.1, presetFilterKey=]");
}

// Sensitivity 1.5 is cut to 1 and radius 0.5 to 0.3. Components passed as empty braces get their
// fallbacks.
TEST(HeadTrackingDirectorComponentSettingsTest, NormalisesEveryRecord) {
  const HeadTrackingDirectorComponentSettings missing(false, 1.5f, {}, {}, {}, {}, false, 0.5, 0, {}, false);
  EXPECT_EQ(missing.sensitivity(), 1.0f);
  EXPECT_EQ(missing.target(), Point(0.5, 0.33));
  EXPECT_EQ(missing.targetShotSize(), geometry::ShotSize::WIDE);
  EXPECT_EQ(missing.panicBehavior(), geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT);
  EXPECT_EQ(missing.steadyRadius(), 0.3);
  // A resume time of zero counts as not set and becomes 0.5. It isn't clamped to the lower bound,
  // as the 0.01 further down is.
  EXPECT_EQ(missing.steadyResumeTimeSeconds(), 0.5);
  const HeadTrackingDirectorComponentSettings defaults;
  // Patched values go through the same limits: 5 comes down to 2.0, and 0.01 goes up to 0.1.
  EXPECT_EQ(defaults.patched(records::HeadTrackingDirectorComponentSettingsPatch{.steadyResumeTimeSeconds = 5})
                .steadyResumeTimeSeconds(),
            2.0);
  EXPECT_EQ(defaults.patched(records::HeadTrackingDirectorComponentSettingsPatch{.steadyResumeTimeSeconds = 0.01})
                .steadyResumeTimeSeconds(),
            0.1);
  EXPECT_EQ(defaults.withBorderLimits(kLimits).borderLimits(), kLimits);
  EXPECT_TRUE(defaults.withFocusAssistEnabled(true).focusAssistEnabled());
}

// A shot size of zero is raised to 0.01, while adaptivity may be zero, so -1 stops there. A
// missing course becomes a disabled one with no points and 0.8 as its last value.
TEST(HorseTrackingDirectorComponentSettingsTest, NormalisesEveryRecord) {
  const HorseTrackingDirectorComponentSettings s(2.0f, {}, {}, 0.0f, {}, false, {}, false, true, true, -1.0f, {});
  EXPECT_EQ(s.sensitivity(), 1.0f);
  EXPECT_EQ(s.target(), Point(0.5, 0.5));
  EXPECT_EQ(s.targetShotSize(), 0.01f);
  EXPECT_EQ(s.adaptivityStrength(), 0.0f);
  EXPECT_EQ(s.course(), records::HorseCourseSettings(false, {}, 0.8));
  // A patch's course replaces the whole course.
  const records::HorseCourseSettings course(false, {{1, 1}}, 0.6);
  // The patch's single point and its 0.6 arrive together; nothing is merged with the course that
  // was there.
  EXPECT_EQ(HorseTrackingDirectorComponentSettings()
                .patched(records::HorseTrackingDirectorComponentSettingsPatch{.course = course})
                .course(),
            course);
}

// Most arguments are zero, which for several components means a fallback and not a clamp: the
// resume time becomes 0.5, the blackboard area 0.25 and the acceleration 1.0. The others are
// clamped: point (1.5, -0.2) becomes (1, 0), score 3 becomes 2, and times 700 and -5 become 600
// and 0.
TEST(LectureDirectorComponentSettingsTest, NormalisesEveryRecord) {
  const LectureDirectorComponentSettings zero({}, -1, 0, 0, 0, 0, Point(1.5, -0.2), 0, 0, 0, {}, false, 0, 3, 700, -5,
                                              {}, 0, false, 0, 0, {});
  EXPECT_TRUE(zero.blackboardPresetIds().empty());
  EXPECT_EQ(zero.trackingShotSize(), 0.03);
  EXPECT_EQ(zero.steadyResumeTimeSeconds(), 0.5);
  EXPECT_EQ(zero.trackingTarget(), Point(1, 0));
  EXPECT_EQ(zero.timeTrackingSwitch(), 1.0);
  EXPECT_EQ(zero.maxDizzinessScore(), 2.0);
  EXPECT_EQ(zero.decreaseTargetHeadHeightSeconds(), 600);
  EXPECT_EQ(zero.increaseTargetHeadHeightSeconds(), 0);
  EXPECT_EQ(zero.wideTrackingTarget(), Point(0.5, 0.25));
  // A zero passed in ends up at this value, whereas a default-constructed record has 0.05, checked
  // at the end. The two must not be merged into one default.
  EXPECT_EQ(zero.wideTrackingShotSize(), 0.07115133106708527);
  EXPECT_EQ(zero.sensitiveBlackboardArea(), 0.25);
  EXPECT_EQ(zero.continuousBlackboardAcceleration(), 1.0);
  EXPECT_TRUE(zero.gestureAnalysis());
  EXPECT_EQ(LectureDirectorComponentSettings().wideTrackingShotSize(), 0.05);
}

// An empty list in a patch clears the presets, while a patch without a list keeps them. Code that
// builds patches must not treat the two as the same.
TEST(LectureDirectorComponentSettingsTest, PresetListsAreReplacedWhole) {
  const auto current = LectureDirectorComponentSettings().withPresetIds({1, 2, 3}, 4);
  EXPECT_EQ(current.blackboardPresetIds(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(current.stagePresetId(), 4);
  EXPECT_TRUE(
      current
          .patched(records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::vector<std::int64_t>{}})
          .blackboardPresetIds()
          .empty());
  // Changing the stage preset alone leaves the blackboard list 1, 2, 3 untouched.
  EXPECT_EQ(current.patched(records::LectureDirectorComponentSettingsPatch{.stagePresetId = 8}).blackboardPresetIds(),
            (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(current.withBlackboardPresetIds({9}).blackboardPresetIds(), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(current.withBorderLimits(kLimits).borderLimits(), kLimits);
}

}  // namespace
}  // namespace tavo::components
