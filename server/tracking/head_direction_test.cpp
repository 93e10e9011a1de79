#include "tracking/head_direction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tavo::tracking {
namespace {

using detection::BoundingBox;
using detection::KeyPoint;
using detection::pose::KeyPointLocation;

KeyPoint at(float x) {
  return {x, 0.2f, 0.0f};  // scores are not consulted
}

TEST(HeadDirectionTest, FromEarsAndEyes) {
  struct Case {
    float leftEar, rightEar, leftEye, rightEye;
    HeadDirection expected;
  };
  const Case cases[] = {
      {0.60f, 0.40f, 0.55f, 0.45f, HeadDirection::FORWARD},
      {0.60f, 0.40f, 0.48f, 0.42f, HeadDirection::LEFT},
      {0.60f, 0.40f, 0.58f, 0.52f, HeadDirection::RIGHT},
      {0.40f, 0.60f, 0.45f, 0.55f, HeadDirection::BACKWARD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headDirectionFromKeyPoints(at(c.leftEar), at(c.rightEar), at(c.leftEye), at(c.rightEye)), c.expected)
        << toString(c.expected);
  }

  std::vector<KeyPoint> points(17, KeyPoint(0, 0, 0));
  points[static_cast<int>(KeyPointLocation::LEFT_EAR)] = at(0.60f);
  points[static_cast<int>(KeyPointLocation::RIGHT_EAR)] = at(0.40f);
  points[static_cast<int>(KeyPointLocation::LEFT_EYE)] = at(0.48f);
  points[static_cast<int>(KeyPointLocation::RIGHT_EYE)] = at(0.42f);
  EXPECT_EQ(headDirectionFromPose(detection::pose::Pose(points, std::nullopt, 1.0f)), HeadDirection::LEFT);
}

TEST(HeadDirectionTest, FromHorseWithItsBoxHeightMargin) {
  const BoundingBox box(0.2f, 0.6f, 0.4f, 0.6f, 1.0f);  // 0.2 high: margin 0.06
  struct Case {
    std::optional<KeyPoint> head, legs;
    std::optional<BoundingBox> box;
    HeadDirection expected;
  };
  const Case cases[] = {
      {at(0.30f), at(0.40f), box, HeadDirection::LEFT},
      {at(0.35f), at(0.40f), box, HeadDirection::FORWARD},
      {at(0.47f), at(0.40f), box, HeadDirection::RIGHT},
      {std::nullopt, at(0.40f), box, HeadDirection::FORWARD},
      {at(0.30f), std::nullopt, box, HeadDirection::FORWARD},
      {at(0.30f), at(0.40f), std::nullopt, HeadDirection::FORWARD},
  };
  for (const auto& c : cases) EXPECT_EQ(headDirectionFromHorse(c.head, c.legs, c.box), c.expected);
}

TEST(HeadDirectionTest, NamesRoundTrip) {
  for (HeadDirection direction : kHeadDirections) EXPECT_EQ(headDirectionFromName(toString(direction)), direction);
  EXPECT_THROW(headDirectionFromName("left"), std::invalid_argument);
}

TEST(SmoothHeadDirectionTest, ChangesOnTheFourthObservationInARow) {
  struct Case {
    const char* name;
    std::vector<HeadDirection> observed;
    HeadDirection expected;
  };
  using enum HeadDirection;
  const Case cases[] = {
      {"three", {LEFT, LEFT, LEFT}, FORWARD},
      {"four", {LEFT, LEFT, LEFT, LEFT}, LEFT},
      {"interrupted by the current direction", {LEFT, LEFT, FORWARD, LEFT}, FORWARD},
      {"interrupted by another", {LEFT, LEFT, RIGHT, LEFT, LEFT, LEFT}, FORWARD},
      {"then back", {LEFT, LEFT, LEFT, LEFT, FORWARD, FORWARD, FORWARD, FORWARD}, FORWARD},
      {"a new candidate restarts the count", {LEFT, RIGHT, RIGHT, RIGHT, RIGHT}, RIGHT},
  };
  for (const auto& c : cases) {
    SmoothHeadDirection smooth;
    for (HeadDirection direction : c.observed) smooth.update(direction);
    EXPECT_EQ(smooth.direction(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tavo::tracking
