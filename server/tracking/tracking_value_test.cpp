/*
 * Checks how far tracking values move for given rates and time stamps, and which of the two
 * asymmetric rates is chosen.
 */
#include "tracking/tracking_value.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavo::tracking {
namespace {

constexpr std::int64_t kMillis = 1'000'000;

TEST(TrackingValueTest, RateClampAndOutOfOrderStamps) {
  TrackingValue value(1.5);
  EXPECT_FALSE(value.initialized());
  value.update(0.0, 5 * kMillis);
  EXPECT_EQ(value.value(), 0.0);
  value.update(10.0, 105 * kMillis);
  // 100 ms at 1.5 per second closes 15 % of the gap from 0 to 10.
  EXPECT_DOUBLE_EQ(value.value(), 1.5);
  value.update(10.0, 1105 * kMillis);
  EXPECT_EQ(value.value(), 10.0);  // alpha clamped to 1

  value.update(20.0, 1105 * kMillis);  // same stamp: nothing moves
  EXPECT_EQ(value.value(), 10.0);
  value.update(20.0, 905 * kMillis);  // earlier stamp: nothing moves, but it becomes the reference
  EXPECT_EQ(value.value(), 10.0);
  EXPECT_EQ(value.lastUpdateNanos(), 905 * kMillis);
  value.update(20.0, 1005 * kMillis);
  // Only 100 ms have passed since the 905 ms reference: 10 + 0.15 * (20 - 10) = 11.5. Against the
  // older 1105 ms stamp the value would have stayed at 10.
  EXPECT_DOUBLE_EQ(value.value(), 11.5);
}

TEST(TrackingValueTest, FirstUpdateTakesTheTargetWhateverTheStamp) {
  TrackingValue value(0.1);
  // The stamp -1 is also what lastUpdateNanos_ starts with, so this shows that the flag, not the
  // stamp, marks the first update.
  value.update(-3.25, -1);
  EXPECT_EQ(value.value(), -3.25);
  EXPECT_TRUE(value.initialized());
  EXPECT_EQ(value.toString(), "AbstractTrackingValue{value=-3.25, initialized=true}");
  EXPECT_EQ(TrackingValue(1.2).toString(), "AbstractTrackingValue{value=0.0, initialized=false}");
}

TEST(AsymmetricTrackingValueTest, RateByMagnitudeNotSign) {
  AsymmetricTrackingValue value(1.5, 6.0);
  value.update(2.0, 0);
  struct Case {
    double target;
    double factor;
  };
  // The value is 2 here: -2 has equal magnitude and takes the deceleration rate, while -5 counts
  // as speeding up although it lies in the other direction.
  for (const auto& c : {Case{5, 1.5}, Case{1, 6.0}, Case{-2, 6.0}, Case{-5, 1.5}}) {
    EXPECT_EQ(value.getFactor(c.target), c.factor) << c.target;
  }
  value.setAccelerationFactor(3.0);
  value.setDecelerationFactor(4.0);
  EXPECT_EQ(value.getFactor(5), 3.0);
  EXPECT_EQ(value.getFactor(1), 4.0);
  // 100 ms at the acceleration rate 3.0 closes 30 % of the gap.
  value.update(12.0, 100 * kMillis);
  // 2 + 0.3 * (12 - 2) = 5.
  EXPECT_DOUBLE_EQ(value.value(), 5.0);
  EXPECT_EQ(value.toString(), "AsymmetricTrackingValue{accelerationFactor=3.0, decelerationFactor=4.0, value=5.0}");
}

}  // namespace
}  // namespace tavo::tracking
