#include "detection/bounding_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "detection/palette.h"
#include "detection/reid_bounding_box.h"

namespace tavo::detection {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string errorOf(auto&& call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

TEST(BoundingBoxTest, IouAndIntersection) {
  struct Case {
    const char* name;
    BoundingBox a, b;
    float iou;
    bool intersects;
  };
  const Case cases[] = {
      {"identical", {0.1f, 0.5f, 0.2f, 0.6f, 1}, {0.1f, 0.5f, 0.2f, 0.6f, 1}, 1.0f, true},
      {"shared edge", {0.0f, 0.5f, 0.0f, 1.0f, 1}, {0.5f, 1.0f, 0.0f, 1.0f, 1}, 0.0f, false},
      {"shared corner", {0.0f, 0.5f, 0.0f, 0.5f, 1}, {0.5f, 1.0f, 0.5f, 1.0f, 1}, 0.0f, false},
      {"zero area, same place", {0.3f, 0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 0.3f, 1}, 0.0f, false},
      {"half overlap", {0.0f, 0.4f, 0.0f, 0.5f, 1}, {0.2f, 0.6f, 0.0f, 0.5f, 1}, 0.1f / 0.3f, true},
      {"apart", {0.0f, 0.1f, 0.0f, 0.1f, 1}, {0.5f, 0.6f, 0.5f, 0.6f, 1}, 0.0f, false},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.a.iou(c.b), c.iou) << c.name;
    EXPECT_FLOAT_EQ(c.b.iou(c.a), c.iou) << c.name;
    EXPECT_EQ(c.a.intersects(c.b), c.intersects) << c.name;
  }
  EXPECT_FLOAT_EQ(BoundingBox(0, 0.4f, 0, 0.5f, 1).intersection({0.2f, 0.6f, 0.25f, 1, 1}), 0.2f * 0.25f);
  EXPECT_TRUE(std::isnan(BoundingBox(kNan, 0.5f, 0, 1, 1).iou({0, 0.5f, 0, 1, 1})));
}

TEST(BoundingBoxTest, PixelRectangleStaysInsideTheImage) {
  struct Case {
    const char* name;
    BoundingBox box;
    cv::Rect expected;
  };
  const Case cases[] = {
      {"overhanging left and bottom", {-0.1f, 0.5f, 0.25f, 1.2f, 1}, {0, 120, 320, 360}},
      {"entirely left", {-0.5f, -0.2f, 0.0f, 1.0f, 1}, {0, 0, 0, 480}},
      {"entirely right", {1.2f, 1.5f, 0.0f, 0.5f, 1}, {640, 0, 0, 240}},
      {"inverted", {0.5f, 0.2f, 0.5f, 0.2f, 1}, {320, 240, 0, 0}},
      {"ties round up", {1.0f / 256, 0.5f, 0.0f, 0.5f, 1}, {3, 0, 318, 240}},
      {"NaN edge", {kNan, 0.5f, 0.0f, kNan, 1}, {0, 0, 0, 0}},
      {"whole frame", {0.0f, 1.0f, 0.0f, 1.0f, 1}, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.box.toCVRect(640, 480), c.expected) << c.name;
}

TEST(BoundingBoxTest, AroundAndScaledKeepTheCentre) {
  const BoundingBox box = BoundingBox::around(0.5f, 0.5f, 0.2f, 0.4f, 0.9f);
  EXPECT_FLOAT_EQ(box.xMin(), 0.4f);
  EXPECT_FLOAT_EQ(box.xMax(), 0.6f);
  EXPECT_FLOAT_EQ(box.yMin(), 0.3f);
  EXPECT_FLOAT_EQ(box.yMax(), 0.7f);
  EXPECT_EQ(box.score(), 0.9f);

  const BoundingBox larger = box.scaled(1.2f, 1.2f);
  EXPECT_FLOAT_EQ(larger.centerX(), 0.5f);
  EXPECT_FLOAT_EQ(larger.centerY(), 0.5f);
  EXPECT_FLOAT_EQ(larger.width(), 0.24f);
  EXPECT_FLOAT_EQ(larger.height(), 0.48f);
  EXPECT_EQ(larger.score(), 0.9f);

  EXPECT_EQ(errorOf([] { BoundingBox::around(0, 0, -0.1f, -0.1f, 1); }), "Width must not be negative");
  EXPECT_EQ(errorOf([] { BoundingBox::around(0, 0, 0.1f, -0.1f, 1); }), "Height must not be negative");
  EXPECT_EQ(errorOf([&] { box.scaled(-1, 1); }), "Width must not be negative");
  EXPECT_EQ(errorOf([] { BoundingBox::around(0, 0, kNan, kInfinity, 1); }), "");
}

TEST(BoundingBoxTest, ContainingKeyPoints) {
  const std::vector<KeyPoint> points = {{0.3f, 0.2f, 0.1f}, {0.1f, 0.6f, 0.9f}, {0.5f, 0.4f, 0.0f}};
  const BoundingBox scored = BoundingBox::containing(points, 1.0f);
  EXPECT_EQ(scored, BoundingBox(0.1f, 0.5f, 0.2f, 0.6f, 1.0f));
  EXPECT_FLOAT_EQ(BoundingBox::containing(points).score(), (0.5f - 0.1f) * (0.6f - 0.2f));
  EXPECT_EQ(errorOf([] { BoundingBox::containing({}); }), "List of key points must not be empty");
}

TEST(BoundingBoxTest, FiniteNeedsAllFiveFields) {
  EXPECT_TRUE(BoundingBox(0, 1, 0, 1, 1).isFinite());
  EXPECT_FALSE(BoundingBox(0, kInfinity, 0, 1, 1).isFinite());
  EXPECT_FALSE(BoundingBox(0, 1, 0, 1, kNan).isFinite());
}

TEST(BoundingBoxTest, EqualityNeedsTheSameTypeAndBitPattern) {
  const BoundingBox plain(0.1f, 0.5f, 0.2f, 0.9f, 0.75f);
  const ReIdBoundingBox reId(0.1f, 0.5f, 0.2f, 0.9f, 0.75f);
  EXPECT_EQ(plain, BoundingBox(0.1f, 0.5f, 0.2f, 0.9f, 0.75f));
  EXPECT_FALSE(plain == reId);
  EXPECT_FALSE(reId == plain);
  EXPECT_EQ(reId, ReIdBoundingBox(plain));
  EXPECT_NE(plain.hashCode(), reId.hashCode());
  EXPECT_EQ(BoundingBox(kNan, 0, 0, 0, 0), BoundingBox(kNan, 0, 0, 0, 0));
  EXPECT_FALSE(BoundingBox(-0.0f, 0, 0, 0, 0) == BoundingBox(0.0f, 0, 0, 0, 0));

  EXPECT_EQ(plain.toString(), "BoundingBox{xMin=0.1, xMax=0.5, yMin=0.2, yMax=0.9, score=0.75}");
  EXPECT_EQ(reId.toString(), plain.toString());
  EXPECT_EQ(BoundingBox(1e-4f, 1, 0, kNan, 1e7f).toString(),
            "BoundingBox{xMin=1.0E-4, xMax=1.0, yMin=0.0, yMax=NaN, score=1.0E7}");
}

TEST(BoundingBoxTest, ReIdBoxIsItsOwnTrackableBoxWithoutAPoint) {
  const ReIdBoundingBox box(0.1f, 0.5f, 0.2f, 0.9f, 1.0f);
  EXPECT_EQ(box.trackableBox(), BoundingBox(0.1f, 0.5f, 0.2f, 0.9f, 1.0f));
  try {
    box.getTrackablePoint();
    ADD_FAILURE() << "a box gave a tracking point";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Cannot use ReIdBoundingBox as a tracking point.");
  }
}

// Each label is drawn on its own canvas and compared with the text OpenCV draws for the expected label.
TEST(BoundingBoxTest, DrawnLabelIsTheRoundedPercentage) {
  struct Case {
    float score;
    const char* label;
  };
  const Case cases[] = {{0.874f, "87%"}, {0.995f, "100%"}, {0.0f, "0%"}, {kNan, "0%"}};
  for (const auto& c : cases) {
    cv::Mat drawn(120, 200, CV_8UC3, cv::Scalar::all(0));
    BoundingBox(0.1f, 0.9f, 0.1f, 0.9f, c.score).draw(drawn);

    cv::Mat expected(120, 200, CV_8UC3, cv::Scalar::all(0));
    const cv::Rect rect(20, 12, 160, 96);
    cv::rectangle(expected, rect, Palette::RED, 2, cv::LINE_8, 0);
    cv::putText(expected, c.label, {rect.x + 2, rect.y + 15}, cv::FONT_HERSHEY_SIMPLEX, 0.6, Palette::RED, 1);
    EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0.0) << c.label;
  }
}

TEST(BoundingBoxTest, DrawnCentreDotOnlyWhenAsked) {
  cv::Mat withoutCentre(100, 100, CV_8UC3, cv::Scalar::all(0));
  cv::Mat withCentre = withoutCentre.clone();
  const BoundingBox box(0.2f, 0.8f, 0.2f, 0.8f, 1.0f);
  box.draw(withoutCentre, Palette::BLUE, false);
  box.draw(withCentre, Palette::BLUE, true);
  const cv::Vec3b blue(147, 53, 40);
  EXPECT_EQ(withoutCentre.at<cv::Vec3b>(50, 50), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(withCentre.at<cv::Vec3b>(50, 50), blue);
  EXPECT_EQ(withCentre.at<cv::Vec3b>(20, 50), blue);  // the outline
}

}  // namespace
}  // namespace tavo::detection
