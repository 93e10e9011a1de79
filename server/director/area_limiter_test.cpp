/*
 * Checks the limiter's braking, its gradual release, and when it publishes, using a settable
 * camera, a simulated clock and a recording streaming service. Most tests feed a camera state and
 * a set of borders through update, then look at the result of limit or at the messages recorded so
 * far. With a picture 1 rad wide and centred on 0, a horizontal border at angle b lies |b| - 0.5
 * pictures from its edge, which gives the expected numbers.
 */
#include "director/area_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "core/simulated_stopwatch.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::director {
namespace {

using geometry::Border;
using geometry::BorderLimits;
using geometry::PTZPosition;
using ptz::PTZMovement;

constexpr std::int64_t kMs = 1'000'000;

// Members are built in declaration order: the camera needs the scheduler, and the limiter needs
// the recorder and the clock, so those come first.
class AreaLimiterTest : public ::testing::Test {
 protected:
  // A camera at pan 0, tilt 0 with a field of view of 1 rad across (16:9).
  AreaLimiterTest() { camera->setPosition(PTZPosition(0.0, 0.0, 1.0)); }

  // The order is right, left, top, bottom; swapping two values still compiles. Borders at 10 or
  // -10 are far enough away never to brake.
  static std::shared_ptr<const BorderLimits> limits(double right, double left, double top, double bottom) {
    return std::make_shared<const BorderLimits>(right, left, top, bottom);
  }
  std::vector<live::BorderBrakeStateDto> brakes() const {
    std::vector<live::BorderBrakeStateDto> sent;
    // std::get throws if a recorded state is of another type, so an unexpected message fails the
    // test.
    for (const auto& state : live.states()) sent.push_back(std::get<live::BorderBrakeStateDto>(state));
    return sent;
  }

  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  live::testing::RecordingStateStreamingService live;
  core::SimulatedStopwatch clock;
  AreaLimiter limiter{live, clock, 7};
};

TEST_F(AreaLimiterTest, MovementsTowardsANearBorderAreBraked) {
  const double vfov = camera->getVerticalFOV();
  struct Case {
    const char* name;
    std::shared_ptr<const BorderLimits> limits;
    PTZMovement movement;
    PTZMovement braked;
  };
  // The right border at 0.6 leaves a gap of 0.1, and at 0.8 a gap of 0.3, beyond the braking
  // distance of 0.2. The bottom border at -0.55 picture heights leaves 0.05, and the left one at
  // -0.4 gives -0.1, an edge already outside.
  const Case cases[] = {
      {"pan 0.25 with the right edge 0.1 away", limits(0.6, -10, 10, -10), {0.25, 0, 0}, {0.1, 0, 0}},
      {"too slow to count", limits(0.6, -10, 10, -10), {0.004, 0, 0}, {0, 0, 0}},
      {"away from the border", limits(0.6, -10, 10, -10), {-0.25, 0, 0}, {-0.25, 0, 0}},
      {"towards a far border", limits(0.8, -10, 10, -10), {0.25, 0, 0}, {0.25, 0, 0}},
      {"zooming out 0.05 above the bottom",
       limits(10, -10, 10, -0.55 * vfov),
       {0, 0, -0.5},
       {0, 0, -0.05000000000000001}},
      {"zooming out with an edge past its border", limits(10, -0.4, 10, -10), {0, 0, -0.5}, {0, 0, 0}},
      {"zooming in with every edge at its border", limits(0.5, -0.5, vfov / 2, -vfov / 2), {0, 0, 0.8}, {0, 0, 0.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new limiter for each case keeps the multiplier of one case from slowing the release in the
    // next.
    AreaLimiter fresh(live, clock, 7);
    fresh.update(camera, c.limits);
    const PTZMovement braked = fresh.limit(c.movement);
    EXPECT_NEAR(braked.panSpeed(), c.braked.panSpeed(), 1e-12);
    EXPECT_NEAR(braked.tiltSpeed(), c.braked.tiltSpeed(), 1e-12);
    EXPECT_NEAR(braked.zoomSpeed(), c.braked.zoomSpeed(), 1e-12);
  }
}

TEST_F(AreaLimiterTest, TheBrakeReleasesByAtMostHalfPerSecond) {
  limiter.update(camera, limits(0.6, -10, 10, -10));
  EXPECT_NEAR(limiter.limit({0.25, 0, 0}).panSpeed(), 0.1, 1e-12);  // multiplier 0.4
  clock.sleep(std::chrono::milliseconds(200));
  limiter.update(camera, limits(0.69, -10, 10, -10));  // the gap grew to 0.19: target 0.76
  // The target is 0.19 / 0.25 = 0.76, but 200 ms allow a rise of only 0.1, from 0.4 to 0.5.
  EXPECT_NEAR(limiter.limit({0.25, 0, 0}).panSpeed(), 0.25 * 0.5, 1e-12);
  // A gap of exactly 0.0001 already counts as reached, whatever the previous multiplier.
  EXPECT_DOUBLE_EQ(AreaLimiter::getSpeedMultiplier(0.25, 0.0001, 0.5, kMs), 0.0);
  EXPECT_DOUBLE_EQ(AreaLimiter::getSpeedMultiplier(0.25, 0.19, 0.9, kMs), 0.76);  // tightened at once
}

TEST_F(AreaLimiterTest, BrakesArePublishedWhenTheLimitsChangeOrADistanceMoves) {
  const auto fence = limits(0.55, -0.8, 10, -10);  // right 0.05 away, left 0.3
  limiter.update(camera, fence);
  ASSERT_EQ(brakes().size(), 1u);
  // A gap of 0.05 is a quarter of the braking distance, so the published brake is 1 - 0.05 / 0.2 =
  // 0.75. The left gap of 0.3 is out of range and gives 0.
  EXPECT_DOUBLE_EQ(brakes()[0].right, 0.75);
  EXPECT_DOUBLE_EQ(brakes()[0].left, 0.0);
  EXPECT_EQ(brakes()[0].deviceId, 7);

  camera->setPosition(PTZPosition(0.00005, 0.0, 1.0));
  limiter.update(camera, fence);
  EXPECT_EQ(brakes().size(), 1u);  // moved by less than 0.0001
  limiter.update(camera, limits(0.55, -0.8, 10, -10));
  EXPECT_EQ(brakes().size(), 2u);  // equal borders, but a new snapshot
  // The right gap becomes 0.55 - 0.65 - 0.5 = -0.6. The distance moves and the snapshot changes in
  // the same update, yet one message is sent.
  camera->setPosition(PTZPosition(0.65, 0.0, 1.0));
  limiter.update(camera, fence);
  ASSERT_EQ(brakes().size(), 3u);
  EXPECT_DOUBLE_EQ(brakes()[2].right, 1.0);  // the picture reaches past the border

  limiter.update(camera, nullptr);
  ASSERT_EQ(brakes().size(), 4u);
  EXPECT_EQ(brakes()[3], live::BorderBrakeStateDto::empty(7));
  // Null after null is no change, so nothing is sent.
  limiter.update(camera, nullptr);
  EXPECT_EQ(brakes().size(), 4u);
  EXPECT_EQ(limiter.limit({0.3, 0.2, -0.1}), PTZMovement(0.3, 0.2, -0.1));
  limiter.hideBorders();
  EXPECT_EQ(brakes().size(), 5u);
}

TEST_F(AreaLimiterTest, AFieldOfViewOfZeroKeepsTheStoredDistances) {
  limiter.update(camera, limits(0.6, -10, 10, -10));
  camera->setPosition(PTZPosition(0.6, 0.0, 0.0));  // the edge on the border, but no picture width: 0 / 0
  // A new limits object forces a message, so the last recorded brake comes from this update and
  // not from the first.
  limiter.update(camera, limits(0.6, -10, 10, -10));
  EXPECT_DOUBLE_EQ(limiter.distance(Border::RIGHT), 0.1);
  EXPECT_FALSE(std::isnan(brakes().back().right));
}

TEST_F(AreaLimiterTest, EdgesAndDistancesOfThePicture) {
  // Picks the horizontal field of view that makes the vertical one 0.4 rad, so the top edge lies
  // 0.2 above the tilt of 0.1.
  camera->setPosition(PTZPosition(0.0, 0.1, 2 * std::atan(std::tan(0.2) * camera->getFrameAspectRatio())));
  EXPECT_NEAR(AreaLimiter::getBorderDirection(Border::TOP, *camera), 0.3, 1e-12);
  camera->setPosition(PTZPosition(0.0, 0.0, 1.0));
  camera->setSpeeds(0, 0, 1.0);  // zooming in: the picture is about to be 0.8 as wide
  // The width shrinks from 1 to 0.8, so the gap is 0.8 / 0.8 - 0.5 = 0.5.
  EXPECT_NEAR(AreaLimiter::getRelativeDistance(Border::LEFT, *camera, BorderLimits(1, -0.8, 1, -1)), 0.5, 1e-12);
  AreaLimiter unset(live, clock, 7);
  // The limits are stored although the state is null, so limit gets past its check for limits and
  // fails on the state.
  EXPECT_THROW(
      {
        unset.update(nullptr, limits(1, -1, 1, -1));
        unset.limit({0.1, 0, 0});
      },
      std::logic_error);
}

}  // namespace
}  // namespace tavo::director
