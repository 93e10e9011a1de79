/*
 * Paints a four-colour test picture, as a Mat or as a raw buffer with a chosen stride; both take
 * their colours from one function, so they agree pixel for pixel.
 */
#include "testing/quadrant_picture.h"

#include <algorithm>

namespace tavo::testing_support {
namespace {

cv::Vec3b quadrantColour(int x, int y, int width, int height) {
  // Odd sizes give the extra column or row to the right or bottom: width 5 splits into columns 0-1
  // and 2-4.
  bool right = x >= width / 2;
  bool bottom = y >= height / 2;
  if (!bottom) return right ? cv::Vec3b(0, 255, 0) : cv::Vec3b(255, 0, 0);
  return right ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 255);
}

}  // namespace

cv::Mat quadrantPicture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.at<cv::Vec3b>(y, x) = quadrantColour(x, y, width, height);
  }
  return picture;
}

std::vector<std::uint8_t> quadrantBuffer(int width, int height, int bytesPerPixel, std::int64_t rowBytes,
                                         std::int64_t length) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto offset = y * rowBytes + std::int64_t{x} * bytesPerPixel;
      // Only the three colour bytes must fit: with 4 bytes per pixel, a pixel at offset 12 is
      // written when `length` is 15, but ends the fill at 14.
      if (offset + 3 > length) return buffer;
      auto colour = quadrantColour(x, y, width, height);
      for (int c = 0; c < 3; ++c) buffer[static_cast<std::size_t>(offset + c)] = colour[c];
    }
  }
  return buffer;
}

}  // namespace tavo::testing_support
