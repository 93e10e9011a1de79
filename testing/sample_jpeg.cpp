/*
 * Generates repeatable pictures from a size and a seed, and encodes them as JPEG in memory.
 */
#include "testing/sample_jpeg.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

namespace tavo::testing_support {

cv::Mat samplePicture(int width, int height, int seed) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>((x + seed) % 256), static_cast<uchar>((y * 2) % 256),
                         static_cast<uchar>((x + y + 3 * seed) % 256));
    }
  }
  // The square's side is at least 1, and the modulo keeps it inside the width: 640x480 with seed
  // 100 gives side 120 and x = 700 % 520 = 180. The inner max avoids a modulo by zero when the
  // square is as wide as the picture.
  int side = std::max(1, std::min(width, height) / 4);
  cv::rectangle(picture, cv::Rect((seed * 7) % std::max(1, width - side), height / 3, side, side),
                cv::Scalar(255, 255, 255), cv::FILLED);
  return picture;
}

std::string sampleJpeg(int width, int height, bool grey, int seed, int quality) {
  cv::Mat picture = samplePicture(width, height, seed);
  if (grey) cv::cvtColor(picture, picture, cv::COLOR_BGR2GRAY);
  std::vector<uchar> bytes;
  if (!cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality})) {
    throw std::runtime_error("Cannot encode a sample JPEG");
  }
  // Built from the byte range, so zero bytes within the JPEG are kept.
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tavo::testing_support
