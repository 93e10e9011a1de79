/*
 * Checks the shrinking of images and the ImageNet normalisation of tensor data on small inputs
 * with results worked out by hand. The size arithmetic is tested apart from the resampling, and
 * input that is refused is also checked for being unchanged.
 */
#include "detection/image_manipulation.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <stdexcept>
#include <vector>

#include "detection/imagenet_normalization.h"

namespace tavo::detection {
namespace {

TEST(ImageManipulationTest, NewDimensionsFitWidthThenHeightAndNeverGrow) {
  struct Case {
    cv::Size2d size, max, expected;
  };
  // In the last case 641 x 3 becomes 640 wide and 640 / (641 / 3), about 2.995, high, which
  // truncates to 2.
  const Case cases[] = {
      {{1920, 1080}, {640, 480}, {640, 360}}, {{1000, 2000}, {640, 480}, {240, 480}},
      {{300, 200}, {640, 480}, {300, 200}},   {{300.5, 200.7}, {640, 480}, {300.5, 200.7}},  // fits: not truncated
      {{2000, 1000}, {640, 200}, {400, 200}},                                                // width first, then height
      {{641, 3}, {640, 480}, {640, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageManipulation::calculateNewDimensions(c.size, c.max), c.expected) << c.size << " into " << c.max;
  }
}

TEST(ImageManipulationTest, ResizeMakesANewImage) {
  // One colour throughout, so interpolation cannot alter a pixel.
  cv::Mat image(1080, 1920, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat smaller = ImageManipulation::resizeToMaxSize(image, {640, 480});
  EXPECT_EQ(smaller.size(), cv::Size(640, 360));
  EXPECT_EQ(smaller.at<cv::Vec3b>(100, 100), cv::Vec3b(10, 20, 30));

  const cv::Mat same = ImageManipulation::resizeToMaxSize(smaller, {640, 480});
  EXPECT_EQ(same.size(), smaller.size());
  // The size already fits, yet the pixels must lie in another buffer, so changing the result
  // cannot touch the input.
  EXPECT_NE(same.data, smaller.data);
  EXPECT_TRUE(ImageManipulation::resizeToMaxSize(cv::Mat(), {640, 480}).empty());
}

TEST(ImagenetNormalizationTest, NormalisesPlaneByPlaneInPlace) {
  // Three planes of two values: the first of each equals that plane's mean and must become 0.
  std::vector<float> data = {0.485f, 1.0f, 0.456f, 0.0f, 0.406f, 0.631f};
  ImagenetNormalization::normalizeNchw(data, 2);
  const std::vector<float> expected = {0.0f, (1.0f - 0.485f) / 0.229f,  0.0f, -0.456f / 0.224f,
                                       0.0f, (0.631f - 0.406f) / 0.225f};
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_FLOAT_EQ(data[i], expected[i]) << i;

  std::vector<float> shorter = {1, 2, 3, 4, 5};
  try {
    ImagenetNormalization::normalizeNchw(shorter, 2);
    ADD_FAILURE() << "five values accepted as three planes of two";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Expected exactly 3 channels in NCHW layout");
  }
  EXPECT_EQ(shorter, (std::vector<float>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace tavo::detection
