/*
 * Checks the choice of the ideal point and the glide towards it, separately and through
 * getTargetPoint. Most expectations compare doubles exactly, so the constants are built from the
 * same single-precision values as the calculator's. Since a calculator remembers its current
 * point, tests that glide depend on the order of their calls.
 */
#include "director/rule_of_thirds_target_point_calculator.h"

#include <gtest/gtest.h>

namespace tavo::director {
namespace {

using geometry::Point;
using tracking::HeadDirection;

// A plain double 0.33 differs from the widened float and would fail the exact comparisons below.
constexpr double kLeft = static_cast<double>(0.33f);
constexpr double kRight = static_cast<double>(0.67f);
constexpr double kHeight = static_cast<double>(0.33f);

// Direction only: no movement rule and no centring, so a subject facing forward gets the nearer
// third.
RuleOfThirdsTargetPointCalculator headTrackingCalculator() {
  return {false, true, false, 0.01, 0.03, 0.33f};
}

TEST(RuleOfThirdsTargetPointCalculatorTest, TheIdealPointLeavesRoomWhereTheSubjectLooks) {
  struct Case {
    HeadDirection direction;
    double x;
    double idealX;
  };
  // The first two subjects stand nearer the other third, which shows that direction outranks
  // distance. The widened thirds have their midpoint at about 0.500000015, so 0.5 is just nearer
  // the left one.
  const Case cases[] = {
      {HeadDirection::RIGHT, 0.8, kLeft},
      {HeadDirection::LEFT, 0.2, kRight},
      {HeadDirection::BACKWARD, 0.2, 0.5},
      {HeadDirection::FORWARD, 0.2, kLeft},  // the nearer third
      {HeadDirection::FORWARD, 0.6, kRight},
      {HeadDirection::FORWARD, 0.5, kLeft},  // the single-precision thirds are not symmetric about 0.5
      {HeadDirection::FORWARD, (kLeft + kRight) / 2, kRight},  // an exact tie
  };
  const RuleOfThirdsTargetPointCalculator calculator = headTrackingCalculator();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const Point ideal = calculator.getIdealTargetPoint(c.direction, Point(c.x, 0.3), 0);
    EXPECT_EQ(ideal.getX(), c.idealX);
    EXPECT_EQ(ideal.getY(), kHeight);
  }
  const RuleOfThirdsTargetPointCalculator centring(false, true, true, 0.01, 0.03, 0.4f);
  EXPECT_EQ(centring.getIdealTargetPoint(HeadDirection::FORWARD, Point(0.2, 0.3), 0).getX(), 0.5);
}

TEST(RuleOfThirdsTargetPointCalculatorTest, FacingLeftThenRightTheTargetGlidesOneStepPerCall) {
  RuleOfThirdsTargetPointCalculator calculator = headTrackingCalculator();
  const Point first = calculator.getTargetPoint(HeadDirection::LEFT, Point(0.3, 0.3), 0, 0.5f);
  EXPECT_EQ(first, Point(kRight, kHeight));  // at once, without a glide
  const double step = static_cast<double>(0.0065f);
  double x = kRight;
  int calls = 0;
  // The same bound as in the calculator. The way is 0.34: after 50 steps of 0.0065 the point is
  // still 0.015 from the third, after 51 it is 0.0085 away and rests.
  while (x > kLeft + static_cast<double>(0.01f)) {
    const Point next = calculator.getTargetPoint(HeadDirection::RIGHT, Point(0.3, 0.3), 0, 0.5f);
    // Subtracting step by step follows the calculator's own accumulation instead of multiplying
    // once.
    x -= step;
    ASSERT_DOUBLE_EQ(next.getX(), x);
    ASSERT_EQ(next.getY(), kHeight);
    ++calls;
  }
  EXPECT_EQ(calls, 51);
  EXPECT_DOUBLE_EQ(calculator.getTargetPoint(HeadDirection::RIGHT, Point(0.3, 0.3), 0, 0.5f).getX(), x);  // there
}

TEST(RuleOfThirdsTargetPointCalculatorTest, TheStepGrowsWithTheCubeOfTheSensitivity) {
  struct Case {
    float sensitivity;
    float step;
  };
  for (const Case& c : {Case{0.0f, 0.004f}, Case{0.5f, 0.0065f}, Case{1.0f, 0.024f}}) {
    SCOPED_TRACE(c.sensitivity);
    RuleOfThirdsTargetPointCalculator calculator = headTrackingCalculator();
    // The first call only places the point at 0.2; the second makes the one step that is measured.
    // Each case needs a fresh calculator for this.
    static_cast<void>(calculator.getTargetPointTransition(Point(0.2, 0.33), c.sensitivity));
    EXPECT_DOUBLE_EQ(calculator.getTargetPointTransition(Point(0.8, 0.33), c.sensitivity).getX(),
                     0.2 + static_cast<double>(c.step));
  }
}

TEST(RuleOfThirdsTargetPointCalculatorTest, MovementChoosesTheThirdAheadOfTheSubject) {
  RuleOfThirdsTargetPointCalculator calculator(true, false, false, 0.01, 0.03, 0.33f);
  // Sets the current point to 0.5; without it the movement rule would be skipped and the nearer
  // third returned.
  static_cast<void>(calculator.getTargetPointTransition(Point(0.5, kHeight), 0.5f));
  struct Case {
    double x;
    double panSpeed;
    double idealX;
  };
  const Case cases[] = {
      {0.4, -0.02, kRight},  // moving left: room on the left
      {0.6, 0.02, kLeft},
      {0.6, 0.005, 0.5},  // too slow: stays
      {0.52, 0.02, 0.5},  // too close: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // This call changes nothing in the calculator, so each case is measured against 0.5. The
    // limits are then 0.47 and 0.53 for x, and 0.01 for the speed either way.
    EXPECT_EQ(calculator.getIdealTargetPoint(HeadDirection::FORWARD, Point(c.x, 0.3), c.panSpeed).getX(), c.idealX);
  }
}

}  // namespace
}  // namespace tavo::director
