/*
 * Checks the two smoothing types with samples whose means can be worked out by hand. The position
 * windows are bounded by a count of samples and the movement window by time, so the movement tests
 * pass explicit stamps and need no real clock or waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <sstream>

#include "core/logging.h"
#include "tracking/sliding_ptz_movement.h"
#include "tracking/sliding_ptz_position.h"

namespace tavo::tracking {
namespace {

using geometry::PTZPosition;
using ptz::PTZMovement;
constexpr std::int64_t kSecond = 1'000'000'000;

TEST(SlidingPTZPositionTest, MeansOverTheLastSamplesAndAnAbsentPosition) {
  SlidingPTZPosition position(100);
  EXPECT_FALSE(position.getMeanPosition());
  EXPECT_TRUE(std::isnan(position.getMinPan()));
  // The 150 samples overflow the capacity of 100, so the first 50 drop out. Tilt is the negated
  // index, which makes -50 its maximum.
  for (int i = 0; i < 150; ++i) position.update(PTZPosition(i, -i, 0.5 + i));
  const PTZPosition mean = *position.getMeanPosition();
  EXPECT_DOUBLE_EQ(mean.pan(), 99.5);  // 50 to 149
  EXPECT_DOUBLE_EQ(mean.tilt(), -99.5);
  EXPECT_EQ(mean.fov(), 149.5);  // the latest, never averaged
  EXPECT_EQ(position.getMinPan(), 50);
  EXPECT_EQ(position.getMaxTilt(), -50);

  position.update(std::nullopt);
  EXPECT_FALSE(position.getMeanPosition());
  EXPECT_FALSE(position.getCurrentPosition());
  EXPECT_EQ(position.getMinPan(), 50);
  EXPECT_EQ(position.getMaxPan(), 149);
}

TEST(SlidingPTZMovementTest, PlainMeanOfTheLastTwoSeconds) {
  const std::int64_t t = 10 * kSecond;
  {
    SlidingPTZMovement movement;
    EXPECT_EQ(movement.getAverage(t), PTZMovement(0, 0, 0));
    movement.update(t, PTZMovement(1, 0, 0));
    // Stamped 1.5 s after the first, so a read at 2.5 s finds the first sample too old and this
    // one just 1 s old.
    movement.update(t + kSecond * 3 / 2, PTZMovement(0, 1, 0));
    EXPECT_EQ(movement.getAverage(t + 2 * kSecond), PTZMovement(0.5, 0.5, 0));  // exactly 2 s old still counts
    EXPECT_EQ(movement.getAverage(t + 5 * kSecond / 2), PTZMovement(0, 1, 0));
    // Reading at an earlier time does not bring back what a later read has dropped.
    EXPECT_EQ(movement.getAverage(t + 2 * kSecond), PTZMovement(0, 1, 0));  // the first sample is gone
  }
  SlidingPTZMovement movement;
  movement.update(t, PTZMovement(1, 0, 0));
  movement.update(t + 3 * kSecond, std::nullopt);  // only slides
  EXPECT_EQ(movement.getAverage(t + 3 * kSecond), PTZMovement(0, 0, 0));
}

TEST(SlidingPTZMovementTest, EarlierStampIsWarnedAboutAndKept) {
  std::ostringstream log;
  core::setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  SlidingPTZMovement movement;
  movement.update(5 * kSecond, PTZMovement(1, 0, 0));
  movement.update(4 * kSecond, PTZMovement(0, 0, 1));
  // The sink writes into the local `log`, so it is detached before that stream ends.
  core::setExtraLogSink(nullptr);
  EXPECT_THAT(log.str(), ::testing::HasSubstr("Timed SlidingWindow push: timestampNanos < currentTime (4000000000 < "
                                              "5000000000)"));
  // As of 5 s both stamps, 5 s and 4 s, lie within the window, so each speed of 1 is halved.
  EXPECT_EQ(movement.getAverage(5 * kSecond), PTZMovement(0.5, 0, 0.5));
}

}  // namespace
}  // namespace tavo::tracking
