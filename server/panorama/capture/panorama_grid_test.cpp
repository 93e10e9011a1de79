/*
 * Checks the planner through whole plans: grid sizes, visiting order, limits and refused inputs.
 * Plans hold radians, so angles are divided by kDegree before they are compared with degrees. Row
 * counts are read from the last shot, which leans on the visiting order that the serpentine test
 * pins down.
 */
#include "panorama/capture/panorama_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tavo::panorama {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kWide = 16.0 / 9.0;

// Works because rows are visited from 0 upwards, so the last shot carries the highest row. The
// plan must hold a shot: back() on an empty vector is undefined.
std::size_t rows(const PanoramaGrid& grid) {
  return static_cast<std::size_t>(grid.positions().back().row) + 1;
}

TEST(PanoramaGridPlannerTest, GridSizesOfEveryCoverageAndShotWidth) {
  using C = PanoramaCoverage;
  using F = PanoramaFov;
  struct Case {
    C coverage;
    F fov;
    double overlap;
    std::size_t rows, columns;
  };
  // Neighbouring shots lie at most fov * (1 - overlap) apart. FULL gives 11 columns at 0.3 for
  // each shot width because the 50 degree cap applies to all three: 360 / 35 = 10.3, rounded up,
  // with no extra end column on a closed circle. In the last case 1 - 0.9 falls just below 0.1 in
  // doubles, so the quotient lands just above 72 and rounds up to 73.
  const Case cases[] = {
      {C::SMALL, F::ACCURATE, 0.3, 9, 8},   {C::SMALL, F::BALANCED, 0.3, 7, 6},  {C::SMALL, F::FAST, 0.3, 5, 4},
      {C::MEDIUM, F::ACCURATE, 0.3, 9, 8},  {C::MEDIUM, F::BALANCED, 0.3, 7, 6}, {C::MEDIUM, F::FAST, 0.3, 5, 4},
      {C::LARGE, F::ACCURATE, 0.3, 10, 8},  {C::LARGE, F::BALANCED, 0.3, 7, 6},  {C::LARGE, F::FAST, 0.3, 6, 5},
      {C::FULL, F::ACCURATE, 0.3, 10, 11},  {C::FULL, F::BALANCED, 0.3, 10, 11}, {C::FULL, F::FAST, 0.3, 10, 11},
      {C::SMALL, F::ACCURATE, 0.0, 7, 6},   {C::SMALL, F::ACCURATE, 0.9, 55, 47}, {C::FULL, F::FAST, 0.0, 8, 8},
      {C::FULL, F::FAST, 0.9, 63, 73},
  };
  PanoramaGridPlanner planner;
  for (const auto& c : cases) {
    auto grid = planner.plan(c.coverage, c.fov, kWide, 0, 0, c.overlap);
    EXPECT_EQ(rows(grid), c.rows) << coverageName(c.coverage) << " " << fovName(c.fov) << " " << c.overlap;
    EXPECT_EQ(grid.shotCount(), c.rows * c.columns) << coverageName(c.coverage) << " " << fovName(c.fov);
  }
}

TEST(PanoramaGridPlannerTest, VisitsRowsFromTheBottomInSerpentineOrder) {
  auto grid = PanoramaGridPlanner().plan(PanoramaCoverage::SMALL, PanoramaFov::BALANCED, kWide, 0, 0, 0.3);
  EXPECT_NEAR(grid.horizontalFov(), 20 * kDegree, 1e-12);
  EXPECT_NEAR(grid.verticalFov() / kDegree, 11.329, 1e-3);
  const auto& shots = grid.positions();
  // A 20 degree shot with 0.3 overlap allows steps of 14; 60 / 14 = 4.3 rounds up to 5 steps of
  // 12, hence six pans.
  const double pans[] = {-30, -18, -6, 6, 18, 30};
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_NEAR(shots[c].position.pan() / kDegree, pans[c], 1e-9);
    EXPECT_NEAR(shots[c].position.tilt() / kDegree, -20, 1e-9);
    EXPECT_EQ(shots[c].position.fov(), grid.horizontalFov());
  }
  // Shot 6 opens the second row at the column where the first row ended, so the pan stays at 30
  // and only the tilt moves.
  EXPECT_EQ(shots[6].row, 1);
  EXPECT_EQ(shots[6].column, 5);
  EXPECT_NEAR(shots[6].position.pan() / kDegree, 30, 1e-9);
  EXPECT_NEAR(shots[6].position.tilt() / kDegree, -13.333, 1e-3);
  EXPECT_NEAR(shots.back().position.tilt() / kDegree, 20, 1e-9);
  EXPECT_FALSE(grid.exceedsValidBounds());
}

TEST(PanoramaGridPlannerTest, AFullCircleRepeatsNoDirectionAndReportsPositionsBeyondTheLimits) {
  PanoramaGridPlanner planner;
  auto full = planner.plan(PanoramaCoverage::FULL, PanoramaFov::ACCURATE, kWide, 0, 0, 0.3);
  EXPECT_NEAR(full.verticalFov() / kDegree, 29.395, 1e-3);
  EXPECT_NEAR(full.positions()[10].position.pan() / kDegree, 147.273, 1e-3);
  EXPECT_FALSE(full.exceedsValidBounds());
  struct Case {
    double centerPan, centerTilt;
    bool exceeds;
  };
  // The 11 pans start at centre - 180 and end 327.27 further on. Centre 30 ends at 177.27, inside;
  // 33 ends at 180.27, beyond; -10 already starts at -190.
  const Case cases[] = {{-10, 0, true}, {30, 0, false}, {33, 0, true}, {0, 1, true}};
  for (const auto& c : cases) {
    auto grid = planner.plan(PanoramaCoverage::FULL, PanoramaFov::FAST, kWide, c.centerPan * kDegree,
                             c.centerTilt * kDegree, 0.3);
    EXPECT_EQ(grid.exceedsValidBounds(), c.exceeds) << c.centerPan << ", " << c.centerTilt;
  }
}

// The vertical field of view of 56 degrees exceeds the 40 degree tilt span, yet the minimum of one
// step keeps both ends.
TEST(PanoramaGridPlannerTest, APortraitFrameStillGetsTwoRows) {
  auto grid = PanoramaGridPlanner().plan(PanoramaCoverage::SMALL, PanoramaFov::FAST, 0.5, 0, 0, 0);
  EXPECT_NEAR(grid.verticalFov() / kDegree, 56.374, 1e-3);
  EXPECT_EQ(rows(grid), 2u);
  EXPECT_NEAR(grid.positions().front().position.tilt() / kDegree, -20, 1e-9);
  EXPECT_NEAR(grid.positions().back().position.tilt() / kDegree, 20, 1e-9);
}

TEST(PanoramaGridPlannerTest, RefusesInputsItCannotPlan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string bounds =
      "frame aspect ratio must be positive and finite; center coordinates must be finite; overlap must be between 0 "
      "and 0.9";
  struct Case {
    double aspect, pan, overlap;
    std::string error;
  };
  // Each case breaks one rule, but the expected text lists all of them.
  const Case cases[] = {{kWide, 0, 0.9000001, bounds}, {kWide, 0, -0.1, bounds}, {kWide, 0, nan, bounds},
                        {0, 0, 0.3, bounds},           {nan, 0, 0.3, bounds},    {inf, 0, 0.3, bounds},
                        {kWide, nan, 0.3, bounds}};
  PanoramaGridPlanner planner;
  EXPECT_NO_THROW(planner.plan(PanoramaCoverage::SMALL, PanoramaFov::FAST, kWide, 0, 0, 0.9));
  for (const auto& c : cases) {
    try {
      planner.plan(PanoramaCoverage::SMALL, PanoramaFov::FAST, c.aspect, c.pan, 0, c.overlap);
      ADD_FAILURE() << c.aspect << " " << c.pan << " " << c.overlap;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  try {
    planner.plan(std::nullopt, PanoramaFov::FAST, kWide, 0, 0, 0.3);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "coverage and fov are required");
  }
  EXPECT_THROW(PanoramaGrid({}, 0, 1, 1, 0, 0, 0.3), std::invalid_argument);
  EXPECT_EQ(coverageByName("LARGE"), PanoramaCoverage::LARGE);
  EXPECT_EQ(fovByName("fast"), std::nullopt);
}

}  // namespace
}  // namespace tavo::panorama
