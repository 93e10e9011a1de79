/*
 * Checks the arithmetic, text form and drawing of key points, and the bounding rectangle built
 * from a list of them. Expected values are compared through the types' own equality, so the tests
 * also pin how NaN and signed zeros compare.
 */
#include "detection/key_point.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "detection/palette.h"
#include "detection/rectangle.h"

namespace tavo::detection {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(KeyPointTest, AverageDistanceAndTextForm) {
  const KeyPoint a(0.2f, 0.4f, 0.5f);
  const KeyPoint b(0.5f, 0.0f, 1.0f);
  // The score is averaged along with the position: (0.5 + 1.0) / 2 = 0.75.
  EXPECT_EQ(KeyPoint::average(a, b), KeyPoint((0.2f + 0.5f) / 2, 0.2f, 0.75f));
  // The sides are 0.3 and 0.4, so the distance is 0.5; the scores play no part.
  EXPECT_FLOAT_EQ(KeyPoint::distance(a, b), 0.5f);
  EXPECT_EQ(KeyPoint(0.5f, 0.25f, 0.9f).toString(), "KeyPoint{0.5, 0.25, score=0.9}");
  // Equality here is not that of plain floats: NaN equals NaN, and -0.0 differs from 0.0.
  EXPECT_EQ(KeyPoint(kNan, 0, 0), KeyPoint(kNan, 0, 0));
  EXPECT_FALSE(KeyPoint(-0.0f, 0, 0) == KeyPoint(0.0f, 0, 0));
}

TEST(KeyPointTest, DrawTruncatesThePixelPosition) {
  cv::Mat image(100, 200, CV_8UC3, cv::Scalar::all(0));
  KeyPoint(0.4999f, 0.999f, 1.0f).draw(image, Palette::WHITE, 1);
  // (99.98, 99.9) truncates to (99, 99): the dot's centre and its right neighbour are lit, (101, 99) is not.
  EXPECT_EQ(image.at<cv::Vec3b>(99, 99), cv::Vec3b(255, 255, 255));
  // OpenCV's at takes the row first, so this is x = 100, y = 99.
  EXPECT_EQ(image.at<cv::Vec3b>(99, 100), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(image.at<cv::Vec3b>(99, 101), cv::Vec3b(0, 0, 0));

  cv::Mat nanImage(10, 10, CV_8UC3, cv::Scalar::all(0));
  KeyPoint(kNan, kNan, 1.0f).draw(nanImage);
  // A NaN position is drawn at pixel (0, 0), here in the default colour.
  EXPECT_EQ(nanImage.at<cv::Vec3b>(0, 0), cv::Vec3b(53, 57, 229));
}

// In this order -0.0 lies below 0.0 and NaN above every number, infinity included. A NaN
// coordinate therefore becomes a minimum only when that axis has nothing else.
TEST(RectangleTest, ContainingFollowsTheTotalOrderOfFloats) {
  struct Case {
    const char* name;
    std::vector<KeyPoint> points;
    Rectangle expected;
  };
  const Case cases[] = {
      {"one point", {{0.3f, 0.4f, 0.0f}}, {0.3f, 0.4f, 0.3f, 0.4f}},
      {"scores ignored", {{0.1f, 0.9f, 0.0f}, {0.7f, 0.2f, 1.0f}}, {0.1f, 0.2f, 0.7f, 0.9f}},
      {"NaN only a maximum", {{0.5f, 0.5f, 1}, {kNan, 0.2f, 1}}, {0.5f, 0.2f, kNan, 0.5f}},
      {"all NaN", {{kNan, kNan, 1}}, {kNan, kNan, kNan, kNan}},
      {"negative zero below zero", {{0.0f, 0.0f, 1}, {-0.0f, -0.0f, 1}}, {-0.0f, -0.0f, 0.0f, 0.0f}},
      {"negative zero among numbers", {{0.2f, 0.6f, 1}, {0.0f, 0.4f, 1}, {-0.0f, 0.5f, 1}}, {-0.0f, 0.4f, 0.2f, 0.6f}},
      {"NaN after numbers", {{0.2f, 0.6f, 1}, {0.1f, 0.7f, 1}, {0.3f, kNan, 1}}, {0.1f, 0.6f, 0.3f, kNan}},
      {"infinities are numbers", {{0.5f, 0.5f, 1}, {-kInfinity, kInfinity, 1}}, {-kInfinity, 0.5f, 0.5f, kInfinity}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rectangle::containing(c.points), c.expected) << c.name;

  EXPECT_EQ(Rectangle(0.1f, 0.2f, 0.3f, 0.4f).toString(), "Rectangle[xMin=0.1, yMin=0.2, xMax=0.3, yMax=0.4]");
  // No points means no bounds, so an empty list is refused.
  EXPECT_THROW(Rectangle::containing({}), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::detection
