/*
 * Pins how the geometry values look in JSON and how forgiving reading is. Values become objects
 * keyed by component and enums become their names; absent or null components read as zero or
 * false, while a wrong type or a broken invariant throws std::invalid_argument.
 */
#include "geometry/value_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavo::geometry {
namespace {

using nlohmann::json;

TEST(ValueJsonTest, ValuesRoundTripWithComponentNamesAsKeys) {
  EXPECT_EQ(json(PTZPosition(0.1, -0.2, 1.0)), json::parse(R"({"pan":0.1,"tilt":-0.2,"fov":1.0})"));
  EXPECT_EQ(json(Point(0.5, 1)), json::parse(R"({"x":0.5,"y":1.0})"));
  EXPECT_EQ(json(BlockedAxes(true, false, true)), json::parse(R"({"pan":true,"tilt":false,"zoom":true})"));
  EXPECT_EQ(json(ShotSize::CLOSE_UP), "CLOSE_UP");

  const BorderLimits limits(1, -1, 0.5, -0.5);
  // A round trip alone would still pass if two borders were swapped in both directions, so one key
  // is also read by name below.
  EXPECT_EQ(json(limits).get<BorderLimits>(), limits);
  EXPECT_EQ(json(limits)["rightBorder"], 1.0);
  EXPECT_EQ(json(CoursePoint(3.0, -0.1)).get<CoursePoint>(), CoursePoint(3.0, -0.1));
  EXPECT_EQ(json(PanicBehaviorType::DO_NOTHING).get<PanicBehaviorType>(), PanicBehaviorType::DO_NOTHING);
  EXPECT_EQ(json(AutoMoveVariant::RANDOM).get<AutoMoveVariant>(), AutoMoveVariant::RANDOM);
}

TEST(ValueJsonTest, MissingAndNullReadAsZeroAndOtherKeysAreIgnored) {
  EXPECT_EQ(json::parse(R"({"pan":0.3,"tilt":null,"extra":"x"})").get<PTZPosition>(), PTZPosition(0.3, 0, 0));
  EXPECT_EQ(json::parse(R"({"tilt":true})").get<BlockedAxes>(), BlockedAxes(false, true, false));
  EXPECT_EQ(json::parse(R"({"x":2})").get<Point>(), Point(2, 0));
}

TEST(ValueJsonTest, MalformedInputIsRejected) {
  // One component of the wrong type, then an array where an object is needed.
  const char* bad[] = {
      R"({"pan":"0.3"})",
      R"([1,2,3])",
  };
  for (const char* text : bad) EXPECT_THROW(json::parse(text).get<PTZPosition>(), std::invalid_argument) << text;
  EXPECT_THROW(json::parse(R"({"pan":1})").get<BlockedAxes>(), std::invalid_argument);
  EXPECT_THROW(json("medium").get<ShotSize>(), std::invalid_argument);
  EXPECT_THROW(json(1).get<ShotSize>(), std::invalid_argument);
  try {
    // Only the horizontal pair is in the wrong order here (0 against 1); the vertical one is valid
    // (1 over 0), so the message can name just one rule.
    json::parse(R"({"rightBorder":0,"leftBorder":1,"topBorder":1,"bottomBorder":0})").get<BorderLimits>();
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "rightBorder must be greater than leftBorder");
  }
  // missing borders read as 0, which the invariant then checks
  EXPECT_THROW(json::parse(R"({"bottomBorder":0.5})").get<BorderLimits>(), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::geometry
