/*
 * Drives HorseCourseTrackingStrategy directly, without a director around it, on a straight level
 * course. getDiffVector feeds it sightings of a horse, which give it a direction along the course;
 * fallback then stands for the steps on which the horse is lost. A strategy remembers its
 * direction and search state between calls, so the order of calls within a test is part of what is
 * tested. Expected pans follow from plain arithmetic on the fixture's course, and log lines show
 * when a state really changed.
 */
#include "director/horse/horse_course_tracking_strategy.h"

#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "devices/testing/log_capture.h"
#include "director/horse_tracking_director_component_settings.h"
#include "geometry/math_utils.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/horse_tracker.h"

namespace tavo::director {
namespace {

using geometry::CoursePoint;
using geometry::PTZPosition;
using ptz::PTZMovement;

constexpr double kFov = 1.0;

// A course of length 1 along the horizon, from pan -0.5 to pan 0.5, and a camera and horse on it.
class HorseCourseTrackingStrategyTest : public ::testing::Test {
 protected:
  // Progress along this course is the pan plus 0.5, so a bearing at pan 0.1 lies at progress 0.6.
  // The device id 9 turns up again in the log lines that the search test matches.
  HorseCourseTrackingStrategy strategy(double adherence = 1.0) {
    const std::vector<CoursePoint> points{{-0.5, 0.0}, {0.5, 0.0}};
    return HorseCourseTrackingStrategy(geometry::CoursePath(points), adherence, 9);
  }
  // A horse seen in the middle of a picture taken at `bearing`, so that is where the horse is.
  std::shared_ptr<tracking::HorseTrack> horseAt(const PTZPosition& bearing) {
    auto horse = std::make_shared<tracking::HorseTrack>(0);
    const detection::horse::HorseAndRiderPose pose(std::vector<detection::KeyPoint>{},
                                                   detection::BoundingBox(0.4f, 0.6f, 0.4f, 0.8f, 0.95f),
                                                   detection::BoundingBox(0.45f, 0.55f, 0.2f, 0.6f, 0.95f));
    horse->update(pose, 0, true);
    // The sighting is taken through a camera state of its own, so the horse's bearing does not
    // depend on where the fixture's camera points, before or after this call.
    auto view = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
    view->setPosition(bearing);
    horse->updatePtzPosition(view.get(), 0);
    return horse;
  }
  void cameraAt(double pan, double tilt = 0.0, double fov = kFov) { camera->setPosition(PTZPosition(pan, tilt, fov)); }
  std::optional<PTZMovement> fallback(HorseCourseTrackingStrategy& s, const tracking::Tracker* tracker = nullptr,
                                      const ptz::PTZState* state = nullptr) {
    std::optional<PTZMovement> send;
    // The course strategy is expected to report a lost horse as handled on each call, so that is
    // checked here for all tests. A null state means the fixture's camera; a null tracker means
    // that no deselection can be seen.
    EXPECT_TRUE(s.tryFallback(tracker, state ? state : camera.get(), settings, limiter, send));
    return send;
  }

  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  core::SimulatedStopwatch clock;
  live::testing::RecordingStateStreamingService live;
  AreaLimiter limiter{live, clock, 9};
  director::HorseTrackingDirectorComponentSettings settings;
};

TEST_F(HorseCourseTrackingStrategyTest, TheFramedPointIsPulledTowardsTheCourseByTheAdherence) {
  cameraAt(0.0);
  const PTZPosition horse(0.1, 0.2, kFov);
  struct Case {
    double adherence;
    double framedTilt;
  };
  // The horse's tilt of 0.2 lies wholly off the course, whose tilt is 0. Adherence 1.0 removes all
  // of it and 0.5 removes half, leaving 0.1; the pan of 0.1 already matches the nearest course
  // point and stays.
  for (const Case& c : {Case{1.0, 0.0}, Case{0.5, 0.1}}) {
    auto s = strategy(c.adherence);
    const auto desired = s.getDesiredFramePoint(horse, *camera->getCurrentPosition(), 16.0 / 9.0);
    const auto expected = geometry::MathUtils::absoluteToFramePoint(PTZPosition(0.1, c.framedTilt, kFov),
                                                                    *camera->getCurrentPosition(), 16.0 / 9.0);
    // The nearest course point is found to about a thousandth.
    EXPECT_NEAR(desired.getX(), expected.getX(), 1e-3) << c.adherence;
    EXPECT_NEAR(desired.getY(), expected.getY(), 1e-3) << c.adherence;
    // Progress belongs to the horse's own nearest course point: 0.1 - (-0.5) = 0.6 on a course of
    // length 1, whatever the adherence.
    EXPECT_NEAR(s.horseProgress(), 0.6, 1e-3) << c.adherence;
  }
}

TEST_F(HorseCourseTrackingStrategyTest, DiffVectorNeedsBothPositionsAndAFiniteAnswer) {
  auto s = strategy();
  auto horse = horseAt(PTZPosition(0.1, 0.0, kFov));
  cameraAt(0.1);
  // Horse and camera share one bearing on the course, so the horse already stands where it is to
  // be framed and the error is zero.
  const auto diff = s.getDiffVector(*horse, camera.get(), 0);
  ASSERT_TRUE(diff);
  EXPECT_NEAR(diff->getX(), 0.0, 1e-3);
  EXPECT_NEAR(diff->getY(), 0.0, 1e-3);
  EXPECT_FALSE(s.isStateUnavailable());

  struct Case {
    const char* name;
    std::optional<PTZPosition> camera;
  };
  // A field of view of 0 (a camera before its first read) would put the point at infinity.
  for (const Case& c : {Case{"no camera position", std::nullopt}, Case{"no field of view", PTZPosition(0, 0, 0)}}) {
    // The strategy is the one that has just succeeded, with the flag false, so the first case
    // shows that a failed attempt raises it.
    camera->setPosition(c.camera);
    EXPECT_FALSE(s.getDiffVector(*horse, camera.get(), 0)) << c.name;
    EXPECT_TRUE(s.isStateUnavailable()) << c.name;
  }
  EXPECT_FALSE(s.getDiffVector(*horse, nullptr, 0));
  // This track was never given a bearing, so even a camera with a good position yields no error.
  auto unseen = std::make_shared<tracking::HorseTrack>(1);
  cameraAt(0.0);
  EXPECT_FALSE(s.getDiffVector(*unseen, camera.get(), 0));
}

TEST_F(HorseCourseTrackingStrategyTest, TheDirectionIsWhereTheHorseLayAheadOfTheCamera) {
  struct Case {
    const char* name;
    PTZPosition horse;
    std::optional<SearchDirection> direction;
  };
  // With the camera at progress 0.5, pan 0.3 gives the horse 0.8 and pan -0.3 gives it 0.2. The
  // last two cases lie 0 and 0.0000005 along the course from the camera, too little to name a
  // direction.
  const Case cases[] = {
      {"ahead", PTZPosition(0.3, 0.0, kFov), SearchDirection::FORWARD},
      {"behind", PTZPosition(-0.3, 0.0, kFov), SearchDirection::BACKWARD},
      {"across the course only", PTZPosition(0.0, 0.2, kFov), std::nullopt},
      {"within a millionth", PTZPosition(0.0000005, 0.0, kFov), std::nullopt},
  };
  for (const Case& c : cases) {
    // A new strategy for each case, as a direction left by the case before would hide a missing
    // one.
    auto s = strategy();
    cameraAt(0.0);
    s.getDiffVector(*horseAt(c.horse), camera.get(), 0);
    EXPECT_EQ(s.lastDirection(), c.direction) << c.name;
    EXPECT_NEAR(s.cameraProgress(), 0.5, 1e-3) << c.name;
  }
}

TEST_F(HorseCourseTrackingStrategyTest, SearchesAlongTheCourseAndHoldsAtItsEnd) {
  devices::testing::LogCapture logs;
  auto s = strategy();
  // Counts the lines for one exact transition; a state that is not set yet is logged as "null".
  const auto logged = [&](const char* from, const char* to, const char* reason) {
    return logs
        .matching(std::string("Horse course search for device 9 transitioned from ") + from + " to " + to + ": " +
                  reason)
        .size();
  };
  cameraAt(0.0);
  // Both calls send the stop, but the second finds the state unchanged, so the transition is
  // logged once.
  EXPECT_EQ(fallback(s), PTZMovement(0, 0, 0));
  EXPECT_EQ(fallback(s), PTZMovement(0, 0, 0));
  EXPECT_EQ(logged("null", "NO_HISTORY_HOLD", "no directional history"), 1u);

  // The two calls come in the order a tracked step of the director makes them: the first records
  // that the horse was ahead, the second ends the hold.
  s.getDiffVector(*horseAt(PTZPosition(0.3, 0.0, kFov)), camera.get(), 0);
  s.onTrackingSuccess();
  EXPECT_EQ(logged("NO_HISTORY_HOLD", "TRACKING", "horse reacquired"), 1u);

  struct Step {
    double cameraPan;
    double pan;
    double tolerance;
    CourseSearchState state;
  };
  // One strategy runs through the steps in order. At pan 0.45 the distance left is 0.05, half of
  // the last 0.1, so 0.7 falls to 0.35. The last step moves the camera back to 0.3, where the
  // second step still searched at 0.7: once reached, the endpoint hold stays.
  const Step steps[] = {
      {0.0, 0.7, 1e-9, CourseSearchState::FORWARD_SEARCH},
      {0.3, 0.7, 1e-9, CourseSearchState::FORWARD_SEARCH},
      // Inside the last 0.1 of the course the speed falls with the distance left (found to about a thousandth).
      {0.45, 0.35, 0.005, CourseSearchState::FORWARD_SEARCH},
      {0.5, 0.0, 0.0, CourseSearchState::ENDPOINT_HOLD},
      {0.3, 0.0, 0.0, CourseSearchState::ENDPOINT_HOLD},
  };
  for (const Step& step : steps) {
    cameraAt(step.cameraPan);
    const auto sent = fallback(s);
    ASSERT_TRUE(sent) << step.cameraPan;
    EXPECT_NEAR(sent->panSpeed(), step.pan, step.tolerance) << step.cameraPan;
    EXPECT_NEAR(sent->tiltSpeed(), 0.0, 1e-6) << step.cameraPan;
    EXPECT_EQ(sent->zoomSpeed(), 0.0) << step.cameraPan;
    EXPECT_EQ(s.searchState(), step.state) << step.cameraPan;
    EXPECT_EQ(s.getLastMovement(), *sent) << step.cameraPan;
  }
  // Three steps searched and two held, yet each transition is logged once.
  EXPECT_EQ(logged("TRACKING", "FORWARD_SEARCH", "lost target direction classified"), 1u);
  EXPECT_EQ(logged("FORWARD_SEARCH", "ENDPOINT_HOLD", "course endpoint reached or limited"), 1u);

  // A deselection at the end forgets the direction.
  tracking::HorseTracker deselected;
  // The tracker knows no horse, so choosing id 5 leaves it without a target by a manual choice,
  // which fallback can tell from a horse that was merely lost.
  deselected.setTargetById(5);
  EXPECT_EQ(fallback(s, &deselected), PTZMovement(0, 0, 0));
  EXPECT_EQ(s.searchState(), CourseSearchState::NO_HISTORY_HOLD);
  EXPECT_FALSE(s.lastDirection());
  EXPECT_EQ(logged("ENDPOINT_HOLD", "NO_HISTORY_HOLD", "target manually deselected"), 1u);
  EXPECT_FALSE(s.shouldLimitMovementAfterPanic());

  s.reset();
  EXPECT_FALSE(s.searchState());
  EXPECT_EQ(s.cameraProgress(), 0.0);
  EXPECT_EQ(s.getLastMovement(), PTZMovement(0, 0, 0));
}

TEST_F(HorseCourseTrackingStrategyTest, HoldsWithoutACameraPositionOrWhenTheSearchCannotMove) {
  devices::testing::LogCapture logs;
  auto s = strategy();
  cameraAt(0.0);
  s.getDiffVector(*horseAt(PTZPosition(-0.3, 0.0, kFov)), camera.get(), 0);
  // The horse was last seen at progress 0.2 with the camera at 0.5, so the sweep runs backwards at
  // the same full speed.
  EXPECT_NEAR(fallback(s)->panSpeed(), -0.7, 1e-9);
  EXPECT_EQ(s.searchState(), CourseSearchState::BACKWARD_SEARCH);

  camera->setPosition(std::nullopt);
  EXPECT_EQ(fallback(s), PTZMovement(0, 0, 0));
  EXPECT_TRUE(s.isStateUnavailable());
  EXPECT_EQ(s.searchState(), CourseSearchState::NO_HISTORY_HOLD);
  EXPECT_TRUE(logs.contains("from BACKWARD_SEARCH to NO_HISTORY_HOLD: camera state unavailable"));

  // Pan blocked on a course along the horizon: nothing left to move.
  settings = director::HorseTrackingDirectorComponentSettings().patched(
      records::HorseTrackingDirectorComponentSettingsPatch{.blockedAxes = geometry::BlockedAxes(true, false, false)});
  // The same strategy goes on with the replaced settings. It ends in ENDPOINT_HOLD and not in
  // NO_HISTORY_HOLD, which shows that the backward direction outlived the loss of the camera
  // position.
  cameraAt(0.0);
  EXPECT_EQ(fallback(s), PTZMovement(0, 0, 0));
  EXPECT_FALSE(s.isStateUnavailable());
  EXPECT_EQ(s.searchState(), CourseSearchState::ENDPOINT_HOLD);
}

}  // namespace
}  // namespace tavo::director
