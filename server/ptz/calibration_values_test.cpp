/*
 * Checks the raw-to-physical conversions against small tables whose results can be worked out by
 * hand. TableModel covers the models with fixed speed tables and the position mappings, a local
 * model covers the zoom-dependent ones, and ZoomPTInterpolator is also tested directly. The checks
 * concentrate on the edges: values beyond a table, ties, half steps, tables that run downwards and
 * tables that must be refused.
 */
#include "ptz/calibration_values.h"

#include <gtest/gtest.h>

#include <vector>

#include "ptz/testing/reachable_cases.h"

namespace tavo::ptz {
namespace {

// A model with a small table on each axis and a linear field-of-view table.
class TableModel : public FovIndependentCalibrationValues {
 public:
  // The default speeds are exact in binary, as are the midpoints between neighbours, so the tie
  // cases below are real ties and not rounding accidents.
  explicit TableModel(std::vector<double> speeds = {0.25, 0.5, 1.0, 2.0}) : speeds_(std::move(speeds)) {}

  const core::Bijunction& getFovMapping() const override { return fov_; }
  const core::LinearInterpolator& getPanMapping() const override { return pan_; }
  const core::LinearInterpolator& getTiltMapping() const override { return tilt_; }
  bool usesExtendedPanTiltPositions() const override { return false; }
  std::span<const double> getPanSpeeds() const override { return speeds_; }
  std::span<const double> getTiltSpeeds() const override { return speeds_; }

 private:
  std::vector<double> speeds_;
  // Field of view and pan fall as the raw value rises while tilt rises, so both directions of a
  // mapping are exercised. Tilt moves 0.0005 per raw step.
  core::LinearInterpolator fov_{std::vector<double>{0, 8192, 16384}, std::vector<double>{1.2, 0.5, 0.06}};
  core::LinearInterpolator pan_{std::vector<double>{-8704, 8704}, std::vector<double>{2.967, -2.967}};
  core::LinearInterpolator tilt_{std::vector<double>{-1000, 1000}, std::vector<double>{-0.5, 0.5}};
};

TEST(FovIndependentCalibrationValuesTest, StepsToSpeedsClampToTheTable) {
  TableModel model;
  struct Case {
    std::int32_t step;
    double speed;
  };
  for (const Case& c : {Case{0, 0.25}, Case{-5, 0.25}, Case{1, 0.25}, Case{3, 1.0}, Case{4, 2.0}, Case{99, 2.0}}) {
    // Exact equality is right here: the speed is taken straight from the table with no arithmetic
    // on it.
    EXPECT_EQ(model.panFromRawSpeed(c.step), c.speed) << c.step;
    EXPECT_EQ(model.tiltFromRawSpeed(c.step), c.speed) << c.step;
  }
}

TEST(FovIndependentCalibrationValuesTest, SpeedsToStepsTakeTheClosestAndTheHigherOnATie) {
  TableModel model;
  struct Case {
    double speed;
    std::int32_t step;
  };
  // 0.375 lies midway between 0.25 and 0.5 and 0.75 midway between 0.5 and 1.0, so both take the
  // higher step. 0.37 is nearer to 0.25, 1.6 is nearer to 2.0 than to 1.0, and 0.0 still gives
  // step 1, since no step means standing still.
  for (const Case& c : {Case{0.0, 1}, Case{0.375, 2}, Case{0.37, 1}, Case{0.75, 3}, Case{1.6, 4}, Case{5.0, 4}}) {
    EXPECT_EQ(model.panToRawSpeed(c.speed), c.step) << c.speed;
  }
}

TEST(FovIndependentCalibrationValuesTest, AnEmptyTableIsRefused) {
  TableModel model(std::vector<double>{});
  EXPECT_THROW(model.panFromRawSpeed(1), std::invalid_argument);
  EXPECT_THROW(model.panToRawSpeed(0.5), std::invalid_argument);
}

TEST(CalibrationValuesTest, PositionsConvertThroughTheMappingsRoundedHalfUp) {
  TableModel model;
  EXPECT_DOUBLE_EQ(model.panFromRawPosition(-8704), 2.967);
  EXPECT_EQ(model.panToRawPosition(0.0), 0);
  // 0.00025 divided by 0.0005 per raw step is 0.5. The negative twin below gives -0.5 and must
  // become 0, which tells rounding halves up from rounding them away from zero.
  EXPECT_EQ(model.tiltToRawPosition(0.00025), 1);   // raw 0.5 rounds up
  EXPECT_EQ(model.tiltToRawPosition(-0.00025), 0);  // raw -0.5 rounds up too
  EXPECT_DOUBLE_EQ(model.fovFromRawPosition(8192), 0.5);
  EXPECT_EQ(model.fovToRawPosition(3.0), 0);  // wider than the widest entry
  EXPECT_EQ(model.fovToRawPosition(0.01), 16384);
  EXPECT_FALSE(model.usesExtendedPanTiltSpeeds());
}

TEST(CalibrationValuesTest, ReachablePositionsHoldOnlyWhatLiesBeyondTheTables) {
  TableModel model;
  // All three come from raw positions inside the tables, so each case below can push one axis out
  // while the other two must return unchanged.
  const double pan = model.panFromRawPosition(1234);
  const double tilt = model.tiltFromRawPosition(-17);
  const double fov = model.fovFromRawPosition(5000);
  const ptz::testing::ReachableCase cases[] = {
      {"read from the camera", pan, tilt, fov, pan, tilt, fov},
      {"pan beyond the table", -3.0, tilt, fov, -2.967, tilt, fov},
      // A tenth of a raw step beyond the end rounds to the end anyway.
      {"pan a hair beyond the end", 2.96702, tilt, fov, 2.96702, tilt, fov},
      {"tilt beyond the table", pan, -1.0, fov, pan, -0.5, fov},
      {"zoom wider than the table", pan, tilt, 3.0, pan, tilt, 1.2},
      {"zoom beyond tele", pan, tilt, 0.01, pan, tilt, 0.06},
  };
  ptz::testing::expectReachable([&](double p, double t, double f) { return model.reachablePosition(p, t, f); }, cases);
}

const std::vector<double> kZooms = {0, 1000};
const std::vector<double> kSteps = {1, 2, 3};
// One row per zoom and one column per step. At zoom 1000 every step is half as fast as at zoom 0,
// which keeps blended values easy to check.
const std::vector<std::vector<double>> kCurves = {{0.1, 0.2, 0.4}, {0.05, 0.1, 0.2}};

TEST(ZoomPTInterpolatorTest, ConstructionChecksInOrder) {
  struct Case {
    std::vector<double> zooms;
    std::vector<double> steps;
    std::vector<std::vector<double>> curves;
    std::string message;
  };
  // Several cases break more than one rule, and the expected message names the check that must
  // come first. The fourth has repeated zooms, repeated steps and rows of the wrong length, yet
  // must report the zooms. Repeated neighbours such as 2, 2 count as a violation, so the tables
  // must be strictly monotonic.
  const Case cases[] = {
      {{0}, {1}, {}, "rawZooms must contain at least 2 values."},
      {{0, 1}, {1}, {}, "rawValues must contain at least 2 values."},
      {{0, 1}, {1, 2}, {{1, 2}}, "curves first dimension must match rawZooms length."},
      {{0, 0}, {1, 2, 2}, {{1, 2}, {1, 2}}, "rawZooms must be monotonically increasing or decreasing."},
      {{0, 1}, {1, 2, 2}, {{1, 2}, {1, 2}}, "rawValues must be monotonically increasing or decreasing."},
      {{0, 1},
       {1, 2},
       {{1, 2, 3}, {1, 2}},
       "each curve row length must match rawValues length. Curve row 0 has length 3 but rawValues has length 2"},
      {{0, 1},
       {1, 2},
       {{1, 2}, {3, 3}},
       "each curve row must be monotonically increasing or decreasing (violating row: 1)"},
      {{0, 1}, {1, 2}, {{1, 2}, {2, 1}}, "all curve rows must have the same monotony direction."},
  };
  for (const auto& c : cases) {
    try {
      ZoomPTInterpolator interpolator(c.zooms, c.steps, c.curves);
      // Without this an accepted bad table would pass unnoticed, as the catch block would never
      // run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ZoomPTInterpolatorTest, OnARowReadsThatRowAndBetweenRowsBlendsThem) {
  ZoomPTInterpolator interpolator(kZooms, kSteps, kCurves);
  // Step 1.5 lies halfway between 0.1 and 0.2 in the first row.
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(0, 1.5), 0.15);
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(1000, 2.5), 0.15);
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(500, 2), 0.15);  // halfway between 0.2 and 0.1
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(-50, 9), 0.4);   // clamped on both axes
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(5000, 0), 0.05);

  // 0.3 lies halfway between 0.2 at step 2 and 0.4 at step 3, so the inverse is 2.5.
  EXPECT_DOUBLE_EQ(interpolator.interpolateRawValue(0, 0.3), 2.5);
  // At zoom 500 the rows average to 0.075, 0.15 and 0.3, which puts 0.15 at step 2.
  EXPECT_DOUBLE_EQ(interpolator.interpolateRawValue(500, 0.15), 2.0);
  // Faster than the row's fastest speed of 0.2, so the last step is returned.
  EXPECT_DOUBLE_EQ(interpolator.interpolateRawValue(1000, 1.0), 3.0);
}

TEST(ZoomPTInterpolatorTest, DecreasingTablesReadTheSameWay) {
  // The same data as kCurves with both axes reversed, so the row for zoom 1000 comes first and
  // each row starts at step 3. The results must match those of the rising tables.
  ZoomPTInterpolator interpolator(std::vector<double>{1000, 0}, std::vector<double>{3, 2, 1},
                                  {{0.2, 0.1, 0.05}, {0.4, 0.2, 0.1}});
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(500, 2), 0.15);
  EXPECT_DOUBLE_EQ(interpolator.interpolateRawValue(0, 0.3), 2.5);
}

TEST(ZoomPTInterpolatorTest, CopiesTheCallersTables) {
  std::vector<double> zooms = kZooms;
  auto curves = kCurves;
  ZoomPTInterpolator interpolator(zooms, kSteps, curves);
  // Changed after construction: the interpolator must still answer from the values it was given,
  // 0.1 and 1000.
  zooms[1] = 5;
  curves[0][0] = 9;
  EXPECT_DOUBLE_EQ(interpolator.interpolateValue(0, 1), 0.1);
  EXPECT_EQ(interpolator.rawZooms()[1], 1000);
}

TEST(FovDependentCalibrationValuesTest, SpeedsFollowTheLastZoomAndZoomIsClamped) {
  class Model : public FovDependentCalibrationValues {
   public:
    Model()
        : FovDependentCalibrationValues(ZoomPTInterpolator(kZooms, kSteps, kCurves),
                                        ZoomPTInterpolator(kZooms, kSteps, kCurves), 0, 1000, 0) {}
    const core::Bijunction& getFovMapping() const override { return map_; }
    const core::LinearInterpolator& getPanMapping() const override { return map_; }
    const core::LinearInterpolator& getTiltMapping() const override { return map_; }
    bool usesExtendedPanTiltPositions() const override { return true; }

   private:
    // A placeholder for all three position mappings, which this test never converts through.
    core::LinearInterpolator map_{std::vector<double>{0, 1}, std::vector<double>{0, 1}};
  } model;

  EXPECT_DOUBLE_EQ(model.panFromRawSpeed(3), 0.4);
  EXPECT_EQ(model.panToRawSpeed(0.15), 2);  // 1.5 rounds up
  // Beyond the maximum, so 1000 is stored and the speeds that follow come from the second row:
  // step 3 gives 0.2 where it gave 0.4 before.
  model.setRawZoomPosition(5000);
  EXPECT_EQ(model.getRawZoomPosition(), 1000);
  EXPECT_DOUBLE_EQ(model.tiltFromRawSpeed(3), 0.2);
  // Speeds outside the row clamp to its ends, so 0.0 gives the slowest step, not a step 0, and 9.0
  // gives the fastest.
  EXPECT_EQ(model.tiltToRawSpeed(0.0), 1);
  EXPECT_EQ(model.tiltToRawSpeed(9.0), 3);
  model.setRawZoomPosition(-1);
  EXPECT_EQ(model.getRawZoomPosition(), 0);
}

}  // namespace
}  // namespace tavo::ptz
