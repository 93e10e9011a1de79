/*
 * Checks the smoothing of the tracked point and the tracked box against hand-worked numbers, and
 * that equality and text take in the smoothing state, not just the position.
 */
#include "tracking/tracking_point.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "tracking/tracking_bounding_box.h"

namespace tavo::tracking {
namespace {

TEST(TrackingPointTest, VelocityUsesTheWidenedSinglePrecisionFactor) {
  TrackingPoint point;
  EXPECT_FALSE(point.initialized());
  point.update(0.5, 0.5);
  EXPECT_EQ(point.getVelocityX(), 0.0);
  point.update(geometry::Point(0.6, 0.5));
  // The first update only placed the point, so this one smooths from velocity 0: a displacement of
  // 0.1 times 0.2f widened to double. The exact comparison would fail with a double 0.2.
  EXPECT_EQ(point.getVelocityX(), 0.02000000029802322);
  EXPECT_EQ(point.getVelocityY(), 0.0);
  EXPECT_EQ(point.getX(), 0.6);
  EXPECT_EQ(point.getVelocity(), geometry::Point(0.02000000029802322, 0.0));

  TrackingPoint placed(0.5, 0.5);
  placed.update(0.6, 0.5);
  EXPECT_EQ(placed.getVelocityX(), point.getVelocityX());
}

TEST(TrackingPointTest, EqualityTextAndDrawing) {
  TrackingPoint point(0.5, 0.25);
  EXPECT_EQ(point.toString(), "TrackingPoint{velocityX=0.0, velocityY=0.0, initialized=true, x=0.5, y=0.25}");
  EXPECT_EQ(point, TrackingPoint(0.5, 0.25));
  EXPECT_FALSE(point == geometry::Point(0.5, 0.25));
  TrackingPoint moved(0.5, 0.25);
  moved.update(0.5, 0.25);
  moved.update(0.6, 0.25);
  // The velocity goes 0, then 0.02, then 0.02 + 0.2 * (-0.1 - 0.02) = -0.004, so coming back does
  // not cancel it.
  moved.update(0.5, 0.25);
  EXPECT_FALSE(point == moved);  // same place, other velocity
  EXPECT_NE(point.hashCode(), moved.hashCode());

  cv::Mat image(100, 100, CV_8UC3, cv::Scalar::all(0));
  point.draw(image);
  // at() takes the row first, and the channels are in blue, green, red order.
  EXPECT_EQ(image.at<cv::Vec3b>(25, 50), cv::Vec3b(53, 57, 229));
}

TEST(TrackingBoundingBoxTest, OpensFromTheCentreAndMovesAtHalfWeightAfterAMiss) {
  TrackingBoundingBox box(0.32f, 0.08f);
  box.update(0.2f, 0.4f, 0.1f, 0.5f, 0.9f);
  // The box opens as the point (0.3, 0.3) and moves in the same call: 0.3 + 0.32 * (0.2 - 0.3) =
  // 0.268. The score starts from 0 and becomes 0.08 * 0.9 = 0.072.
  EXPECT_FLOAT_EQ(box.xMin(), 0.268f);
  EXPECT_FLOAT_EQ(box.xMax(), 0.332f);
  EXPECT_FLOAT_EQ(box.yMin(), 0.236f);
  EXPECT_FLOAT_EQ(box.yMax(), 0.364f);
  EXPECT_FLOAT_EQ(box.score(), 0.072f);
  EXPECT_EQ(box.notSeenSince(), -1);

  const float xMin = box.xMin();
  for (std::int64_t time : {100, 200, 300}) box.markNotSeen(time);
  EXPECT_EQ(box.notSeenSince(), 100);
  EXPECT_FLOAT_EQ(box.score(), 0.072f * 0.92f * 0.92f * 0.92f);
  EXPECT_EQ(box.xMin(), xMin);

  box.update(0.2f, 0.4f, 0.1f, 0.5f, 0.9f);
  // 0.16 is half of 0.32; the position did not move during the misses.
  EXPECT_FLOAT_EQ(box.xMin(), xMin + 0.16f * (0.2f - xMin));
  EXPECT_EQ(box.notSeenSince(), -1);
}

TEST(TrackingBoundingBoxTest, EqualityAndText) {
  TrackingBoundingBox box(0.32f, 0.08f);
  EXPECT_EQ(
      box.toString(),
      "TrackingBoundingBox{runningAvgFactor=0.32, scoreRunningAvgFactor=0.08, initialized=false, notSeenSince=-1}");
  EXPECT_EQ(box, TrackingBoundingBox(0.32f, 0.08f));
  EXPECT_FALSE(box == TrackingBoundingBox(0.2f, 0.08f));
  EXPECT_FALSE(box == detection::BoundingBox(0, 0, 0, 0, 0));
  TrackingBoundingBox missed(0.32f, 0.08f);
  missed.markNotSeen(5);
  EXPECT_FALSE(box == missed);
}

}  // namespace
}  // namespace tavo::tracking
