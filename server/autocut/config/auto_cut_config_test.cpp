/*
 * Pins down what AutoCutConfig makes of the values it is given: defaults, clamping, text, map and
 * JSON forms, and equality. Configurations are built along each route, namely both constructors,
 * the stored entity, withEnabled and JSON, and the results show that all of them end in the same
 * range checks. AutoCutConfig::DEFAULT serves as the common reference value.
 */
#include "autocut/config/auto_cut_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavo::autocut {
namespace {

// Takes lockedTime before presetDelay, the reverse of the constructor's order; both are numbers,
// so swapped arguments would still compile.
AutoCutConfig withTiming(AutoCutStyle style, double lockedTime, std::int64_t presetDelay) {
  return {style, true, true, true, true, true, false, false, presetDelay, lockedTime,
          AutoCutStageSchedulingPolicy::PREEMPTIVE, false, true};
}

TEST(AutoCutConfigTest, LockedTimeTakesTheStylesDefaultAndIsClamped) {
  struct Case {
    AutoCutStyle style;
    double given;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero, negative and NaN select the style's default, so GRANDPA with -5 gives 5.0. A positive
  // time is only clamped: 0.5 becomes 1.0, not the 4.0 of BALANCED.
  for (auto [style, given, expected] :
       {Case{AutoCutStyle::GAMER, 0, 3.0}, Case{AutoCutStyle::GRANDPA, -5, 5.0}, Case{AutoCutStyle::BALANCED, 0.5, 1.0},
        Case{AutoCutStyle::BALANCED, 61, 60.0}, Case{AutoCutStyle::BALANCED, 30.25, 30.25},
        Case{AutoCutStyle::GAMER, nan, 3.0}}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(withTiming(style, given, 200).lockedTime(), expected);
  }
}

TEST(AutoCutConfigTest, PresetDelayIsClamped) {
  // Each limit is tried on the limit itself and one step outside it.
  for (auto [given, expected] : {std::pair<std::int64_t, std::int64_t>{-1, 0}, {0, 0}, {2000, 2000}, {2001, 2000}}) {
    EXPECT_EQ(withTiming(AutoCutStyle::BALANCED, 4, given).presetDelay(), expected) << given;
  }
}

TEST(AutoCutConfigTest, DefaultTextAndMap) {
  EXPECT_EQ(AutoCutConfig::DEFAULT.toString(),
            "AutoCutConfig[style=BALANCED, stageEnabled=true, presentationEnabled=true, pipEnabled=true, "
            "speakerEnabled=true, audienceEnabled=true, keepSpeaker=false, keepPresentation=false, presetDelay=200, "
            "lockedTime=4.0, stageSchedulingPolicy=PREEMPTIVE, disableOnManualCut=false, "
            "waitForHeadTrackingReadiness=true]");
  auto map = AutoCutConfig::DEFAULT.toMap();
  EXPECT_EQ(map.size(), 13u);
  EXPECT_EQ(map["style"], "BALANCED");
  EXPECT_EQ(map["presetDelay"], 200);
  // The number's kind is checked separately because nlohmann compares 200 and 200.0 as equal.
  EXPECT_TRUE(map["presetDelay"].is_number_integer());
  EXPECT_EQ(map["lockedTime"], 4.0);
  EXPECT_TRUE(map["lockedTime"].is_number_float());
  EXPECT_EQ(map["stageSchedulingPolicy"], "PREEMPTIVE");
  EXPECT_EQ(map["waitForHeadTrackingReadiness"], true);
}

TEST(AutoCutConfigTest, StoredSettingsAreCheckedOnEveryRead) {
  db::AutoCutDBO stored;
  stored.setLockedTime(0);
  stored.setPresetDelay(5000);
  auto config = AutoCutConfig::fromAutoCutEntity(stored);
  EXPECT_EQ(config.lockedTime(), 4.0);
  EXPECT_EQ(config.presetDelay(), 2000);
  // An entity with nothing set must match DEFAULT, which ties the entity's own initial values to
  // it.
  EXPECT_EQ(AutoCutConfig::fromAutoCutEntity(db::AutoCutDBO()), AutoCutConfig::DEFAULT);
}

TEST(AutoCutConfigTest, ShortFormAndWithEnabled) {
  AutoCutConfig gamer(AutoCutStyle::GAMER, true, false, true, false, true);
  // The short form has no delay, unlike DEFAULT with its 200 ms.
  EXPECT_EQ(gamer.presetDelay(), 0);
  EXPECT_EQ(gamer.lockedTime(), 3.0);
  EXPECT_TRUE(gamer.waitForHeadTrackingReadiness());

  // 61 and 2001 are already 60.0 and 2000 when withEnabled copies them, and the new switches must
  // leave them so.
  auto changed = withTiming(AutoCutStyle::GRANDPA, 61, 2001).withEnabled(false, true, false, true, false);
  EXPECT_EQ(changed, AutoCutConfig(AutoCutStyle::GRANDPA, false, true, false, true, false, false, false, 2000, 60.0,
                                   AutoCutStageSchedulingPolicy::PREEMPTIVE, false, true));
  EXPECT_EQ(changed.hashCode(), AutoCutConfig(changed).hashCode());
  EXPECT_NE(changed, AutoCutConfig::DEFAULT);
}

TEST(AutoCutConfigTest, JsonReadsThroughTheCanonicalConstructor) {
  auto json = AutoCutConfig::DEFAULT.toJson();
  EXPECT_EQ(AutoCutConfig::fromJson(nlohmann::json(json)), AutoCutConfig::DEFAULT);
  json["lockedTime"] = 0.2;
  EXPECT_EQ(AutoCutConfig::fromJson(nlohmann::json(json)).lockedTime(), 1.0);
  for (auto [key, message] : {std::pair{"style", "Style must not be null."},
                              std::pair{"stageSchedulingPolicy", "Stage scheduling policy must not be null."}}) {
    // A fresh copy for each key, so that exactly one member is missing.
    auto missing = nlohmann::json(json);
    missing.erase(key);
    try {
      AutoCutConfig::fromJson(missing);
      // Reached only when nothing was thrown; the catch form is needed to compare the message too.
      ADD_FAILURE() << key;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  auto wrongType = nlohmann::json(json);
  wrongType["presetDelay"] = "soon";
  EXPECT_THROW(AutoCutConfig::fromJson(wrongType), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::autocut
