/*
 * Checks the arithmetic of CamSync with plain numbers, without cameras, threads or a running
 * clock. The tests follow the path of one step: a snapshot is extrapolated to now, persons in the
 * leader's picture are projected to absolute angles, these give a target pan, tilt and field of
 * view, and the difference to the follower becomes speeds. Small helpers build the snapshots,
 * persons and settings, so that a test names just the values it is about. Angles are in radians,
 * and points and boxes are fractions of the picture with y growing downwards.
 */
#include "director/camsync/cam_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/math_utils.h"

namespace tavo::director::camsync {
namespace {

using director::CamSyncBoundingBoxVariant;
using geometry::Point;
using geometry::PTZPosition;
using Settings = director::CamSyncDirectorComponentSettings;

// Used for both cameras unless a test is about differing pictures; equal aspects let a field of
// view pass from leader to follower unchanged.
constexpr double kAspect = 16.0 / 9.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mind the order: both x limits come first, then both y limits. The default score is above zero,
// since a box with a score of zero counts as unusable.
detection::BoundingBox box(float xMin, float xMax, float yMin, float yMax, float score = 0.9f) {
  return {xMin, xMax, yMin, yMax, score};
}

// A standing person: head at the top of the body, torso below it.
PersonBoxes standing(float x, float width = 0.1f) {
  // The order is head, body, torso. For x 0.5 and width 0.3 the body spans 0.35 to 0.65 and the
  // torso 0.4 to 0.6, while the head keeps its width of 0.04 around x.
  return {box(x - 0.02f, x + 0.02f, 0.2f, 0.28f), box(x - width / 2, x + width / 2, 0.2f, 0.9f),
          box(x - width / 3, x + width / 3, 0.3f, 0.6f)};
}

// The defaults correct both axes, add no offsets and select the torso, with focus synchronisation
// off.
Settings settingsWith(bool correctPan = true, bool correctTilt = true, double offsetX = 0, double offsetY = 0,
                      double margin = 0.13, CamSyncBoundingBoxVariant variant = CamSyncBoundingBoxVariant::TORSO) {
  return {1,       offsetX, offsetY,          0,    0.5, correctPan, correctTilt, Settings::kDefaultSteadyFovThreshold,
          variant, margin,  Settings::kThird, false};
}

// Tilt and zoom speeds are zero, so extrapolation can change the pan alone.
StateSnapshot snapshot(PTZPosition position, double panSpeed = 0, std::int64_t at = 0) {
  return {position, panSpeed, 0, 0, kAspect, at};
}

// CamSync takes the persons as a function to call; this one holds its own copy and gives the same
// persons on every call.
CamSync::Persons personsOf(std::vector<PersonBoxes> persons) {
  return [persons] { return persons; };
}

TEST(CamSyncTest, SnapshotsAreExtrapolatedByAtMost150Ms) {
  struct Case {
    std::int64_t age;
    double pan;
  };
  // At 0.5 a second, 40 ms give 0.02. An age of a whole second is cut to 150 ms and gives 0.075. A
  // snapshot from the future, with a negative age, is not extrapolated backwards.
  const Case cases[] = {{40'000'000, 0.02}, {1'000'000'000, 0.075}, {-50'000'000, 0.0}, {0, 0.0}};
  for (const auto& [age, pan] : cases) {
    const auto estimate =
        CamSync::estimatePosition(snapshot(PTZPosition(0, 0.1, 1), 0.5, 1'000'000'000), 1'000'000'000 + age);
    EXPECT_NEAR(estimate.pan(), pan, 1e-12) << age;
    EXPECT_EQ(estimate.tilt(), 0.1);
  }
}

TEST(CamSyncTest, WithoutPersonsTheFollowerCopiesTheLeaderWithItsOffsets) {
  // Pan 3.1 plus the offset 0.1 passes pi and wraps to about -3.083. Half of that difference is
  // about -1.54, which is cut to a speed of -1. No previous field of view is given, so there is
  // none to hold on to.
  const auto result = CamSync::syncDetailed(snapshot(PTZPosition(3.1, 0.2, 1.0)), snapshot(PTZPosition(0, 0, 1.0)),
                                            personsOf({}), settingsWith(true, true, 0.1, -0.05), 0, std::nullopt);
  EXPECT_NEAR(result.usedTarget.pan(), 3.2 - 2 * M_PI, 1e-12);  // across the seam: about -3.083
  EXPECT_NEAR(result.usedTarget.tilt(), 0.15, 1e-12);
  EXPECT_NEAR(result.usedTarget.fov(), CamSync::determineBaselineTargetFov(1.0, kAspect, kAspect, 0), 1e-12);
  EXPECT_NEAR(result.usedTarget.fov(), 1.0, 1e-12);  // same aspect, no zoom offset
  // The raw difference drives the follower, the long way round, clamped.
  EXPECT_EQ(result.movement.panSpeed(), -1.0);
}

TEST(CamSyncTest, TheBaselineShowsTheLeadersVerticalAngleWithTheZoomOffset) {
  // A horizontal angle of 1.0 at 16:9 is a vertical one of about 0.596. With the offset of 0.1 it
  // becomes 0.696, which a 4:3 follower shows at a horizontal angle of about 0.90.
  const double vertical = 2 * std::atan(std::tan(0.5) / kAspect);
  EXPECT_NEAR(CamSync::determineBaselineTargetFov(1.0, kAspect, 4.0 / 3.0, 0.1),
              2 * std::atan(4.0 / 3.0 * std::tan((vertical + 0.1) / 2)), 1e-12);
  // The vertical angle is kept within (0, pi), then turned into the follower's horizontal one.
  EXPECT_NEAR(CamSync::determineBaselineTargetFov(1.0, kAspect, kAspect, -5.0),
              2 * std::atan(kAspect * std::tan(CamSync::kMinFov / 2)), 1e-12);
  // The offset pushes the angle far beyond the range, so the result is the upper limit itself and
  // can be compared exactly.
  EXPECT_EQ(CamSync::determineBaselineTargetFov(3.0, kAspect, kAspect, 5.0), CamSync::kMaxFov);
}

TEST(CamSyncTest, PersonsSteerPanAndTiltAndWidenTheFieldOfView) {
  const PTZPosition leader(0, 0, 1.0);
  const auto settings = settingsWith();
  const std::vector<PersonBoxes> right{standing(0.7f)};
  const double pan = CamSync::determineTargetPan(leader, right, settings, kAspect, kAspect, 1.0);
  // The head's centre is at x 0.7 and y (0.2 + 0.28) / 2 = 0.24; its absolute pan is where the
  // follower should point.
  const double headPan = geometry::MathUtils::framePointToAbsolute(Point(0.7, 0.24), leader, kAspect).pan();
  EXPECT_NEAR(pan, headPan, 1e-6);

  // The heads land on the follower's third.
  const double tilt = CamSync::determineTargetTilt(leader, right, settings, kAspect, kAspect, 0.5);
  // Checks the tilt by a round trip: the head's centre goes from the leader's picture to absolute
  // angles and from there into the picture of a follower at the found pan and tilt, where it must
  // lie on the third.
  const auto seen = geometry::MathUtils::absoluteToFramePoint(
      geometry::MathUtils::framePointToAbsolute(Point(0.7, static_cast<double>((0.2f + 0.28f) / 2)), leader, kAspect),
      PTZPosition(headPan, tilt, 0.5), kAspect);
  EXPECT_NEAR(seen.getY(), Settings::kThird, 1e-6);

  // Correction off: the leader's direction with the offsets, whatever the persons.
  const auto uncorrected = settingsWith(false, false, 0.1, 0.05);
  EXPECT_NEAR(CamSync::determineTargetPan(leader, right, uncorrected, kAspect, kAspect, 1.0), 0.1, 1e-12);
  EXPECT_NEAR(CamSync::determineTargetTilt(leader, right, uncorrected, kAspect, kAspect, 1.0), 0.05, 1e-12);
  // Two persons far apart need more than the baseline.
  const auto both = personsOf({standing(0.05f), standing(0.95f)});
  EXPECT_GT(CamSync::determineTargetFov(leader, both, uncorrected, kAspect, kAspect, 0.1), 1.0);
}

TEST(CamSyncTest, APersonWithoutAUsableHeadOnlyWidensTheShot) {
  const PTZPosition leader(0, 0, 1.0);
  PersonBoxes headless = standing(0.9f, 0.3f);
  // Equal x limits make the head unusable, while the body, from 0.75 to 1.05, stays usable and
  // passes the picture's right edge.
  headless.head = box(0.9f, 0.9f, 0.2f, 0.3f);  // no width
  const auto settings = settingsWith();
  // The one person has no head to aim at, so there is nothing to average. The result is empty
  // rather than 0, which would be a valid pan.
  EXPECT_EQ(CamSync::averageProjectedCoordinate(leader, {headless}, CamSync::Axis::PAN,
                                                CamSyncBoundingBoxVariant::TORSO, kAspect, 0, 0, kAspect, 1.0, 0.13),
            std::nullopt);
  // With no average the pan falls back to the leader's direction, although correction is on.
  EXPECT_EQ(CamSync::determineTargetPan(leader, {headless}, settings, kAspect, kAspect, 1.0), 0.0);
  // The body still has to fit in the picture, so the person widens the shot without steering it.
  EXPECT_GT(CamSync::determineTargetFov(leader, personsOf({headless}), settings, kAspect, kAspect, 0.0), 1.0);
}

TEST(CamSyncTest, UnusableBoxesAreTold) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    detection::BoundingBox box;
    bool usable;
  };
  // Each unusable box breaks one rule: a NaN or infinite limit, a NaN score, no width, a lower
  // limit above the upper one, or a score of zero.
  const Case cases[] = {
      {box(0.1f, 0.2f, 0.1f, 0.2f), true},        {box(NAN, 0.2f, 0.1f, 0.2f), false},
      {box(0.1f, inf, 0.1f, 0.2f), false},        {box(0.1f, 0.2f, 0.1f, 0.2f, NAN), false},
      {box(0.2f, 0.2f, 0.1f, 0.2f), false},       {box(0.1f, 0.2f, 0.3f, 0.2f), false},
      {box(0.1f, 0.2f, 0.1f, 0.2f, 0.0f), false},
  };
  for (const auto& [b, usable] : cases) EXPECT_EQ(CamSync::isUsableBoundingBox(b), usable) << b.toString();

  PersonBoxes person = standing(0.5f);
  // Addresses are compared because the choice is a reference into the person, not a copy; it must
  // not outlive the person.
  EXPECT_EQ(&CamSync::getSelectedBoundingBox(person, CamSyncBoundingBoxVariant::TORSO), &person.torso);
  EXPECT_EQ(&CamSync::getSelectedBoundingBox(person, CamSyncBoundingBoxVariant::BODY), &person.body);
  // A torso without width is unusable, so the body is chosen although the torso was asked for.
  person.torso = box(0.5f, 0.5f, 0.3f, 0.6f);
  EXPECT_EQ(&CamSync::getSelectedBoundingBox(person, CamSyncBoundingBoxVariant::TORSO), &person.body);
}

TEST(CamSyncTest, TheRequiredFieldOfViewSpansTheEnvelopeAroundThePan) {
  struct Case {
    std::vector<double> pans;
    double fov;
  };
  // The picture is centred on the pan, so a person on one side needs twice the distance: 2 * 0.3 =
  // 0.6. In the last row both pans are about 0.142 from pi, on either side, which gives about
  // 0.283 and not the 6.0 between the plain numbers.
  const Case cases[] = {
      {{0.1, 0.3}, 0.6},                // right only: twice the farthest
      {{-0.2, 0.3}, 0.5},               // both sides: left plus right
      {{-0.4, -0.1}, 0.8},              // left only
      {{0.0}, CamSync::kMinFov},        // nothing to span
      {{3.0, -3.0}, 2 * (M_PI - 3.0)},  // across the seam around pi
  };
  for (const auto& [pans, fov] : cases) {
    std::vector<PTZPosition> envelope;
    for (double pan : pans) envelope.emplace_back(pan, 0, 1);
    // The seam row is measured around pi, the others around zero.
    const double reference = pans.size() == 2 && pans[0] == 3.0 ? M_PI : 0.0;
    EXPECT_NEAR(CamSync::determineRequiredHorizontalFov(envelope, reference), fov, 1e-9) << pans.front();
  }
}

TEST(CamSyncTest, AveragesAcrossTheSeamStayNearIt) {
  // The heads lie about 0.08 to either side of the leader's pan of 3.13, one of them across the
  // seam at about -3.07. A plain mean of the two numbers would be near zero, pointing the camera
  // backwards.
  const PTZPosition leader(M_PI - 0.01, 0, 0.4);
  const auto average =
      CamSync::averageProjectedCoordinate(leader, {standing(0.3f), standing(0.7f)}, CamSync::Axis::PAN,
                                          CamSyncBoundingBoxVariant::TORSO, kAspect, 0, 0, kAspect, 1.0, 0.13);
  ASSERT_TRUE(average.has_value());
  EXPECT_GT(std::abs(*average), 3.0);
}

TEST(CamSyncTest, AWideBodyIsFramedNearItsCentreKeepingTheHeadInside) {
  const PTZPosition leader(0, 0, 1.0);
  // The head at the left of a body far wider than the follower's picture.
  PersonBoxes person{box(0.28f, 0.32f, 0.2f, 0.28f), box(0.28f, 0.9f, 0.2f, 0.9f), box(0.28f, 0.9f, 0.3f, 0.6f)};
  const double followerFov = 0.3;
  // Makes sure that the case is the intended one: a body that fits would be aimed at by its head,
  // and the checks below would mean nothing.
  ASSERT_TRUE(CamSync::bodyExceedsFollowerFrame(leader, person.body, kAspect, followerFov, 0, 0));
  const auto point = CamSync::determineAverageTargetPoint(
      leader, person, CamSync::Axis::PAN, CamSyncBoundingBoxVariant::BODY, kAspect, kAspect, followerFov, 0, 0, 0.13);
  ASSERT_TRUE(point.has_value());
  // The aim lies strictly between the head at 0.3 and the body's centre at 0.59, as the head's
  // margin stops it on the way.
  EXPECT_GT(point->getX(), 0.3);  // moved towards the body's centre
  EXPECT_LT(point->getX(), 0.59);
  const auto head = CamSync::projectPointIntoOffsetCoordinateSystem(leader, Point(0.3, 0.24), kAspect, 0, 0);
  const auto aim = CamSync::projectPointIntoOffsetCoordinateSystem(leader, *point, kAspect, 0, 0);
  // Seen from the new aim, the head sits at the margin of 0.13 from the left edge; going on to the
  // body's centre would push it further out. The head's own tilt is used because the aim is for
  // the pan axis.
  EXPECT_NEAR(
      geometry::MathUtils::absoluteToFramePoint(head, PTZPosition(aim.pan(), head.tilt(), followerFov), kAspect).getX(),
      0.13, 1e-6);
  // With a margin of half the picture or more, the head itself.
  EXPECT_EQ(CamSync::determineAverageTargetPoint(leader, person, CamSync::Axis::PAN, CamSyncBoundingBoxVariant::BODY,
                                                 kAspect, kAspect, followerFov, 0, 0, 0.5),
            Point(static_cast<double>((0.28f + 0.32f) / 2), static_cast<double>((0.2f + 0.28f) / 2)));
  // A body that fits is aimed at by its head.
  EXPECT_EQ(CamSync::determineAverageTargetPoint(leader, standing(0.5f), CamSync::Axis::PAN,
                                                 CamSyncBoundingBoxVariant::BODY, kAspect, kAspect, 1.0, 0, 0, 0.13)
                ->getX(),
            static_cast<double>((0.48f + 0.52f) / 2));
}

TEST(CamSyncTest, TheSteadyRuleIgnoresSmallChangesOfTheWidening) {
  const double threshold = Settings::kDefaultSteadyFovThreshold;
  struct Case {
    double candidateExtra;
    std::optional<double> previousExtra;
    double usedExtra;
  };
  // The values are what is added to the baseline of 1.0. A change from 0.10 to 0.25 is too small
  // and the old 0.10 stays; one to 0.35 is taken. Without a previous value the candidate is used
  // as it is. A candidate below the baseline gives the baseline, and a previous value below it
  // counts as no widening, so 0.05 is still too small a change.
  const Case cases[] = {
      {0.25, 0.10, 0.10}, {0.35, 0.10, 0.35}, {0.25, std::nullopt, 0.25}, {-0.1, 0.10, 0.0}, {0.05, -0.2, 0.0},
  };
  for (const auto& [candidate, previous, used] : cases) {
    std::optional<double> previousFov;
    if (previous) previousFov = 1.0 + *previous;
    EXPECT_NEAR(CamSync::steadyFov(1.0, 1.0 + candidate, previousFov, threshold), 1.0 + used, 1e-12) << candidate;
  }
}

TEST(CamSyncTest, SpeedsFollowTheRawDifferenceAndNeverCarryNaN) {
  struct Case {
    PTZPosition target;
    PTZPosition current;
    double pan;
    double tilt;
    double zoom;
  };
  // In the first row 3.1 - (-3.1) = 6.2, halved and cut to 1, although the way across the seam is
  // shorter. In the second a target narrower than the current view gives a positive zoom speed. In
  // the third a NaN pan becomes a speed of zero, so that no NaN reaches a camera.
  const Case cases[] = {
      {PTZPosition(3.1, 0, 1), PTZPosition(-3.1, 0, 1), 1.0, 0.0, 0.0},
      {PTZPosition(0.2, -0.1, 0.9), PTZPosition(0, 0, 1), 0.1, -0.05, 0.175},
      {PTZPosition(kNaN, 0, 1), PTZPosition(0, 0, 1), 0.0, 0.0, 0.0},
  };
  for (const auto& [target, current, pan, tilt, zoom] : cases) {
    const auto movement = CamSync::movementForTarget(target, current, 0.5);
    EXPECT_NEAR(movement.panSpeed(), pan, 1e-12);
    EXPECT_NEAR(movement.tiltSpeed(), tilt, 1e-12);
    EXPECT_NEAR(movement.zoomSpeed(), zoom, 1e-12);
  }
}

}  // namespace
}  // namespace tavo::director::camsync
