/*
 * Computes a zoom window in whole pixels, clips it to the picture and returns it as a view. The
 * result shares its pixels with the source, so writing to one changes the other.
 */
#include "input/frame_cropper.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavo::input {
namespace {

// Halves go up.
int nearest(double value) {
  return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

cv::Mat FrameCropper::crop(const cv::Mat& source, double x, double y, double zoom) const {
  if (zoom < 1.0) throw std::invalid_argument("Zoom factor must be greater than 1.0");
  int width = source.cols;
  int height = source.rows;
  double fraction = 1.0 / zoom;
  int windowWidth = nearest(fraction * width);
  int windowHeight = nearest(fraction * height);
  // For a width of 1280, zoom 2 and x = 0.25, the window is 640 wide with its centre at 960, so it
  // covers columns 640 to 1280. With x = 0.5 the centre is 1280, and clipping leaves columns 960
  // to 1280.
  int centreX = nearest((std::clamp(x, -1.0, 1.0) + 0.5) * width);
  // Subtracted because rows count downwards while y points up.
  int centreY = nearest((0.5 - std::clamp(y, -1.0, 1.0)) * height);
  int left = centreX - windowWidth / 2;
  int top = centreY - windowHeight / 2;
  cv::Range rows(std::clamp(top, 0, height), std::clamp(top + windowHeight, 0, height));
  cv::Range cols(std::clamp(left, 0, width), std::clamp(left + windowWidth, 0, width));
  if (rows.start == 0 && rows.end == height && cols.start == 0 && cols.end == width) return source;
  return source(rows, cols);
}

}  // namespace tavo::input
