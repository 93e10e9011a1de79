/*
 * Checks the preview's size, compression quality and data URL form by decoding the output again,
 * with noise pictures as input.
 */
#include "rest/socket/preview_image.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "rest/socket/socket_test_support.h"

namespace tavo::rest::socket {
namespace {
using namespace testing;

TEST(PreviewImageTest, ShrinksWideFramesTo640AndKeepsNarrowOnes) {
  struct Case {
    cv::Size frame;
    cv::Size preview;
  };
  // 641x481 is the narrowest width that shrinks: 481 * 640 / 641 is about 480.25, which rounds to
  // 480. 640 itself stays untouched.
  const std::vector<Case> cases = {
      {{1280, 720}, {640, 360}}, {{1920, 1080}, {640, 360}}, {{641, 481}, {640, 480}},
      {{640, 480}, {640, 480}},  {{320, 240}, {320, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height));
    auto jpeg = encodePreviewJpeg(noiseFrame(c.frame.width, c.frame.height));
    auto decoded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.size(), c.preview);
    // For quality 30 the scale is 5000 / 30 = 166, and (16 * 166 + 50) / 100 gives 27.
    EXPECT_EQ(firstQuantizer(jpeg), expectedFirstQuantizer(kPreviewJpegQuality));
  }
}

TEST(PreviewImageTest, DataUrlCarriesTheJpegInBase64) {
  auto frame = noiseFrame(800, 600);
  auto url = previewDataUrl(frame);
  ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(url.find('\n'), std::string::npos);
  EXPECT_EQ(jpegOfDataUrl(url), encodePreviewJpeg(frame));
}

TEST(PreviewImageTest, EmptyFrameIsRefused) {
  EXPECT_ANY_THROW(encodePreviewJpeg(cv::Mat()));
}

}  // namespace
}  // namespace tavo::rest::socket
