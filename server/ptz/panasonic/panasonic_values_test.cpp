/*
 * Checks the raw unit conversions against fixed values, mostly as tables of cases, at range edges,
 * for both mountings and for NaN and huge input. Position and speed conversions are tried in both
 * directions, and a sweep confirms that an angle survives the way to raw and back. The expected
 * numbers depend on the calibration tables of the named models, so a change to those tables can
 * show up here.
 */
#include "ptz/panasonic/panasonic_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tavo::ptz::panasonic {
namespace {

using Model = PanasonicPTZModel;
constexpr auto DESKTOP = InstallPosition::DESKTOP;
constexpr auto HANGING = InstallPosition::HANGING;

double degrees(double value) {
  return value * std::numbers::pi / 180;
}

// The cases cover both sides of the centre separately, because each has its own scale: 90 degrees
// is 10923 steps downwards but 10922 upwards, giving 0x5555 and 0xAAAA.
TEST(PanasonicValuesTest, PanPositions) {
  struct Case {
    double angle;
    InstallPosition position;
    std::int32_t raw;
  };
  const Case cases[] = {
      {0, DESKTOP, 0x8000},
      {std::numeric_limits<double>::quiet_NaN(), DESKTOP, 0x8000},
      {degrees(90), DESKTOP, 0x5555},
      {degrees(-90), DESKTOP, 0xAAAA},
      {degrees(175), DESKTOP, 0x2D09},
      {degrees(400), DESKTOP, 0x2D09},
      {degrees(-175), DESKTOP, 0xD2F5},
      {degrees(-400), DESKTOP, 0xD2F5},
      // Far beyond any 32-bit count: ends at the edge, never wraps to the other side.
      {1e12, DESKTOP, 0x2D09},
      {-1e12, DESKTOP, 0xD2F5},
      {1e300, DESKTOP, 0x2D09},
      {degrees(90), HANGING, 0xAAAA},
      {degrees(-90), HANGING, 0x5555},
      {1e12, HANGING, 0xD2F5},
  };
  // The angle is printed on failure because one assertion serves every row.
  for (const auto& c : cases) EXPECT_EQ(PanasonicPan::fromRad(c.angle, c.position), c.raw) << c.angle;

  // 11529 and 54005 are the range's edges 0x2D09 and 0xD2F5.
  EXPECT_DOUBLE_EQ(PanasonicPan::toRad(11529, DESKTOP), 3.0543261909900767);
  EXPECT_DOUBLE_EQ(PanasonicPan::toRad(54005, DESKTOP), -3.0543261909900767);
  EXPECT_DOUBLE_EQ(PanasonicPan::toRad(11529, HANGING), -3.0543261909900767);
  // The hanging centre is -0.0, which EXPECT_EQ accepts as 0.0.
  EXPECT_EQ(PanasonicPan::toRad(0x8000, HANGING), 0.0);
}

// Level is 0x7FFF and not 0x8000 in both ranges: 90/120 of 14563 steps above 21845 is 32767.25,
// and 210/240 of 29127 above 7281 is 32767.125. A huge desktop angle ends at the low raw edge
// because desktop tilt is negated.
TEST(PanasonicValuesTest, TiltPositions) {
  struct Case {
    double angle;
    Model model;
    InstallPosition position;
    std::int32_t raw;
  };
  const Case cases[] = {
      {degrees(30), Model::AW_HE40, DESKTOP, 29127},  {degrees(-30), Model::AW_HE40, DESKTOP, 0x8E38},
      {degrees(90), Model::AW_HE40, DESKTOP, 0x5555}, {0, Model::AW_HE40, DESKTOP, 0x7FFF},
      {0, Model::AW_UE150, DESKTOP, 0x7FFF},          {degrees(-210), Model::AW_UE150, HANGING, 0x1C71},
      {degrees(30), Model::AW_UE150, HANGING, 0x8E38}, {degrees(80), Model::DEFAULT, HANGING, 0x8E38},
      {1e300, Model::AW_UE150, DESKTOP, 0x1C71},
  };
  for (const auto& c : cases) EXPECT_EQ(PanasonicTilt::fromRad(c.angle, c.model, c.position), c.raw) << c.angle;
  // AW_UN70 is not named in the switch, so this also covers the lookup through the reference
  // model.
  EXPECT_TRUE(PanasonicTilt::hasNarrowRange(Model::AW_UN70));
  EXPECT_FALSE(PanasonicTilt::hasNarrowRange(Model::AW_HE145));
}

// One model for each tilt range and both mountings, since a sign error in just one direction would
// show up as a doubled angle.
TEST(PanasonicValuesTest, PositionsRoundTripWithinOneStep) {
  for (auto model : {Model::AW_HE40, Model::AW_UE150}) {
    for (auto position : {DESKTOP, HANGING}) {
      // Within 30 degrees: inside the tilt range of every model and mounting.
      for (double angle = -0.5; angle <= 0.5; angle += 0.025) {
        double pan = PanasonicPan::toRad(PanasonicPan::fromRad(angle, position), position);
        // Rounding loses at most half a step; the bound is a whole step on the upper side, where a
        // step is slightly larger.
        EXPECT_NEAR(pan, angle, 3.0543261909900767 / 21237) << angle;
        double tilt = PanasonicTilt::toRad(PanasonicTilt::fromRad(angle, model, position), model, position);
        // The step is taken from the wide range; the narrow one is a trace larger, which the extra
        // one percent covers.
        EXPECT_NEAR(tilt, angle, 4.1887902047863905 / 29127 * 1.01) << angle;
      }
    }
  }
}

TEST(PanasonicValuesTest, DriveSpeeds) {
  // Zero must map exactly to 50, otherwise a camera told to stand would creep.
  EXPECT_EQ(PanasonicPan::fromRadPerSecond(0.0, Model::AW_HE40), 50);
  EXPECT_EQ(PanasonicTilt::fromRadPerSecond(0.0, Model::DEFAULT), 50);
  EXPECT_EQ(PanasonicZoom::fromNormalizedSpeed(0.0, Model::AW_UE150), 50);
  // Speeds far beyond the table end at 99 and 1 instead of being refused, unlike raw speeds
  // outside the range.
  EXPECT_EQ(PanasonicPan::fromRadPerSecond(100.0, Model::AW_HE40), 99);
  EXPECT_EQ(PanasonicPan::fromRadPerSecond(-100.0, Model::AW_HE40), 1);
  // Tables differ by model: raw 51 is about 0.101 on AW_HE40 but about 0.012 on AW_UE150, as
  // checked below.
  EXPECT_EQ(PanasonicZoom::fromNormalizedSpeed(0.10122439281300742, Model::AW_HE40), 51);
  EXPECT_EQ(PanasonicPan::toRadPerSecond(50, Model::AW_UE150), 0.0);
  // One step below standing is already negative, which fixes the direction of the table.
  EXPECT_EQ(PanasonicPan::toRadPerSecond(49, Model::AW_HE40), -0.001460195719698444);
  EXPECT_EQ(PanasonicZoom::toNormalizedSpeed(51, Model::AW_UE150), 0.01183847);
  // Both neighbours of the range 1..99, and a negative value that would be a huge index if it were
  // converted unchecked.
  for (int raw : {0, 100, -1}) {
    // The three functions share one signature, so a pointer to each can run through the same
    // checks.
    for (auto convert : {&PanasonicPan::toRadPerSecond, &PanasonicTilt::toRadPerSecond,
                         &PanasonicZoom::toNormalizedSpeed}) {
      try {
        convert(raw, Model::DEFAULT);
        // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the test at
        // the first bad value.
        ADD_FAILURE() << raw;
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Raw speed must be between 1 and 99");
      }
    }
  }
}

TEST(PanasonicValuesTest, ZoomPositions) {
  // 3 radians is wider than the widest 1.268 of this model, so the result is held at the wide end;
  // 0.001 is held at tele.
  EXPECT_EQ(PanasonicZoom::fromHorizontalFOV(3.0, Model::AW_UE150), 0x555);
  EXPECT_EQ(PanasonicZoom::fromHorizontalFOV(0.001, Model::AW_UE150), 0xFFF);
  // A raw value in mid range must come back exactly, so the inverse has to land within half a step
  // of 2500.
  EXPECT_EQ(PanasonicZoom::fromHorizontalFOV(PanasonicZoom::toHorizontalFOV(2500, Model::AW_HE40), Model::AW_HE40),
            2500);
  EXPECT_DOUBLE_EQ(PanasonicZoom::toHorizontalFOV(1365, Model::AW_UE150), 1.2684826409402612);
}

// Untouched axes are compared for exact equality, which would fail if they were rounded to a raw
// step. In the hanging case -190 degrees is mirrored to the low raw edge, whose angle is then
// -175. The small overshoot of 1e-5 radians is about 0.07 of a step, so it rounds back to the edge
// and is kept.
TEST(PanasonicValuesTest, ReachablePositionsHoldOnlyTheAxesBeyondTheirRanges) {
  const double pan = PanasonicPan::toRad(0x3000, DESKTOP);
  const double tilt = PanasonicTilt::toRad(0x6000, Model::AW_UE150, DESKTOP);
  const double fov = PanasonicZoom::toHorizontalFOV(2000, Model::AW_UE150);
  const double panEnd = PanasonicPan::toRad(PanasonicPan::kMin, DESKTOP);
  const double wide = PanasonicZoom::toHorizontalFOV(PanasonicZoom::kWide, Model::AW_UE150);
  const double tele = PanasonicZoom::toHorizontalFOV(PanasonicZoom::kTele, Model::AW_UE150);
  struct Case {
    const char* name;
    double pan, tilt, fov;
    Model model;
    InstallPosition position;
    double reachedPan, reachedTilt, reachedFov;
  };
  const Case cases[] = {
      {"read from the camera", pan, tilt, fov, Model::AW_UE150, DESKTOP, pan, tilt, fov},
      {"pan beyond 175 degrees", degrees(190), tilt, fov, Model::AW_UE150, DESKTOP, panEnd, tilt, fov},
      {"pan beyond on a hanging camera", degrees(-190), 0, fov, Model::AW_UE150, HANGING,
       PanasonicPan::toRad(PanasonicPan::kMin, HANGING), 0, fov},
      // Within half a step of the edge the raw value is the edge's own: rounding, not a limit.
      {"pan a hair beyond the edge", panEnd + 1e-5, 0, fov, Model::AW_UE150, DESKTOP, panEnd + 1e-5, 0, fov},
      {"tilt below the narrow range", 0, degrees(-100), fov, Model::AW_HE40, DESKTOP, 0,
       PanasonicTilt::toRad(0x8E38, Model::AW_HE40, DESKTOP), fov},
      {"zoom wider than the lens", pan, tilt, 3.0, Model::AW_UE150, DESKTOP, pan, tilt, wide},
      {"zoom beyond tele", pan, tilt, 0.001, Model::AW_UE150, DESKTOP, pan, tilt, tele},
  };
  for (const auto& c : cases) {
    const auto reached = reachablePosition(c.pan, c.tilt, c.fov, c.model, c.position);
    // EXPECT_EQ on doubles is deliberate: reached values come from the same calls as the expected
    // ones.
    EXPECT_EQ(reached.pan(), c.reachedPan) << c.name;
    EXPECT_EQ(reached.tilt(), c.reachedTilt) << c.name;
    EXPECT_EQ(reached.fov(), c.reachedFov) << c.name;
  }
}

// The rows stand on both sides of the table change: 0.5 is still SLOW at 29, while 0.51 gives
// 0.42, rounded to 0, and so FAST at 8. 0.75 lands on 10.5 and fixes that halves round up.
TEST(PanasonicValuesTest, PresetSpeeds) {
  struct Case {
    double speed;
    PresetSpeedTable table;
    std::int32_t raw;
  };
  const Case cases[] = {
      {0.0, PresetSpeedTable::SLOW, 0},  {0.01, PresetSpeedTable::SLOW, 1},  {0.5, PresetSpeedTable::SLOW, 29},
      {0.51, PresetSpeedTable::FAST, 8}, {0.75, PresetSpeedTable::FAST, 19}, {1.0, PresetSpeedTable::FAST, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PanasonicPresetSpeed::fromNormalizedSpeed(c.speed), (PresetSpeed{c.table, c.raw})) << c.speed;
  }
  // NaN belongs here because a plain test for below 0 or above 1 would let it through.
  for (double bad : {-0.1, 1.1, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      PanasonicPresetSpeed::fromNormalizedSpeed(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Normalized speed must be between 0 and 1");
    }
  }
  PresetSpeed fast{PresetSpeedTable::FAST, 19};
  EXPECT_EQ(fast.toString(), "PresetSpeed[table=FAST, speed=19]");
  // The hash depends on the number of the enumerator, so FAST has to stay 2.
  EXPECT_EQ(fast.hashCode(), 31 * 2 + 19);
}

// Each row shows a rounding rule or an end of a range: 10 dB on AW_HE40 falls to 9 dB, code 17;
// 100 dB on AW_HE42 is held at 56; -5 dB would be code 3 and is held at 5 on AW_UE150 but at 8 on
// AW_UE80 and AW_UE155.
TEST(PanasonicValuesTest, GainCodes) {
  struct Case {
    std::optional<double> decibels;
    Model model;
    std::int32_t code;
  };
  const Case cases[] = {
      {std::nullopt, Model::AW_HE40, 0x80}, {10, Model::AW_HE40, 17}, {100, Model::AW_HE42, 56},
      {10, Model::AW_HE50, 17},             {30, Model::AW_HE60, 26}, {12.4, Model::AW_HE120, 20},
      {50, Model::AW_HE130, 44},            {-5, Model::AW_UE150, 5}, {-5, Model::AW_UE80, 8},
      {-5, Model::AW_UE155, 8},             {60, Model::DEFAULT, 50}, {0, Model::AW_HR140, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(PanasonicGain::fromDecibels(c.decibels, c.model), c.code) << nameOf(c.model);
  // The automatic code has no decibel value, so it gives none instead of 120.
  EXPECT_EQ(PanasonicGain::toDecibels(0x80), std::nullopt);
  EXPECT_EQ(PanasonicGain::toDecibels(20), 12.0);
}

}  // namespace
}  // namespace tavo::ptz::panasonic
