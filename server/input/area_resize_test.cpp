#include "input/area_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace tavo::input {
namespace {

cv::Mat randomPicture(int width, int height, int type = CV_8UC3) {
  cv::Mat picture(height, width, type);
  cv::RNG random(static_cast<std::uint64_t>(width) * 7919 + height);
  random.fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

cv::Mat openCvArea(const cv::Mat& source, double scaleX, double scaleY) {
  cv::Mat expected;
  cv::resize(source, expected, cv::Size(), scaleX, scaleY, cv::INTER_AREA);
  return expected;
}

void expectSamePixels(const cv::Mat& actual, const cv::Mat& expected, const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  ASSERT_EQ(actual.type(), expected.type()) << label;
  cv::Mat difference;
  cv::absdiff(actual, expected, difference);
  double largest = 0;
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  EXPECT_EQ(largest, 0) << label << ": " << cv::countNonZero(difference.reshape(1)) << " values differ";
}

struct ShrinkCase {
  int width, height;
  double scaleX, scaleY;
};

// Factors as the frame limit picks them (the smaller of 1280 / width and 720 / height) and a few odd ones.
ShrinkCase limited(int width, int height) {
  double scale = std::min(1280.0 / width, 720.0 / height);
  return {width, height, scale, scale};
}

TEST(AreaResizeTest, GivesOpenCvAreaPixelsWhenShrinkingBgr) {
  const std::vector<ShrinkCase> cases{
      limited(1920, 1080),                                                    // 1280x720
      limited(1792, 1008),                                                    // a crop of 1080p
      limited(1920, 1200),                                                    // 1152x720
      limited(2000, 500),                                                     // 1280x320
      limited(4096, 2160),                                                    // 1280x675
      limited(1281, 720),                                                     // 1280x719, a factor just below one
      limited(1280, 1440),                                                    // 640x720, whole factor
      limited(3840, 2160),                                                    // whole factor three
      limited(2003, 1440),                                                    // whole factor with a partial last column
      limited(1, 1000),                                                       // one pixel wide
      limited(3, 1500),                                                       // one pixel wide after shrinking
      {1001, 777, 0.37, 0.37}, {999, 333, 0.71, 0.29},                        // a different factor per axis
      {17, 13, 0.5, 0.6},      {5, 5, 0.99, 0.99},     {640, 480, 1.0, 0.5},  // only one axis shrinks
  };
  for (const auto& c : cases) {
    cv::Mat source = randomPicture(c.width, c.height);
    std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.scaleX) +
                        "," + std::to_string(c.scaleY);
    cv::Mat expected = openCvArea(source, c.scaleX, c.scaleY);
    expectSamePixels(resizeArea(source, c.scaleX, c.scaleY), expected, label);
    expectSamePixels(resizeArea(source, c.scaleX, c.scaleY, AreaResizeKernels::kBaseline), expected,
                     label + " (baseline kernels)");
  }
}

// A crop is a view whose rows are not contiguous.
TEST(AreaResizeTest, ReadsACroppedViewRowByRow) {
  cv::Mat frame = randomPicture(1920, 1080);
  cv::Mat crop = frame(cv::Rect(64, 36, 1792, 1008));
  double scale = 1280.0 / 1792;
  expectSamePixels(resizeArea(crop, scale, scale), openCvArea(crop, scale, scale), "crop");
}

// Uniform areas stay uniform: catches weights that do not sum to one or a misplaced span.
TEST(AreaResizeTest, KeepsAUniformPictureUniform) {
  cv::Mat flat(1008, 1792, CV_8UC3, cv::Scalar(40, 80, 255));
  cv::Mat shrunk = resizeArea(flat, 1280.0 / 1792, 1280.0 / 1792);
  cv::Mat expected(shrunk.size(), CV_8UC3, cv::Scalar(40, 80, 255));
  expectSamePixels(shrunk, expected, "uniform");
}

TEST(AreaResizeTest, LeavesOtherCasesToOpenCv) {
  const std::vector<std::pair<cv::Mat, double>> cases{
      {randomPicture(400, 300, CV_8UC1), 0.7},  {randomPicture(400, 300, CV_8UC4), 0.7},
      {randomPicture(400, 300, CV_16UC3), 0.7}, {randomPicture(400, 300), 1.5},  // growing
      {randomPicture(400, 300), 1.0},                                            // same size
  };
  for (const auto& [source, scale] : cases) {
    expectSamePixels(resizeArea(source, scale, scale), openCvArea(source, scale, scale),
                     "type " + std::to_string(source.type()) + " by " + std::to_string(scale));
  }
  EXPECT_THROW(resizeArea(randomPicture(3, 3), 0.1, 0.1), cv::Exception);  // nothing left
}

}  // namespace
}  // namespace tavo::input
