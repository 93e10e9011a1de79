/*
 * Shrinks images to fit a maximum size: calculateNewDimensions works out the size and
 * resizeToMaxSize resamples the image to it.
 */
#include "detection/image_manipulation.h"

#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"

namespace tavo::detection {

cv::Size2d ImageManipulation::calculateNewDimensions(const cv::Size2d& size, const cv::Size2d& max) {
  if (size.width <= max.width && size.height <= max.height) return size;
  const double ratio = size.width / size.height;
  double width = size.width;
  double height = size.height;
  if (size.width > max.width) {
    width = max.width;
    height = core::truncateToInt(max.width / ratio);
  }
  // The width step can leave the height too large: 2000 x 1000 into 640 x 200 first gives 640 x
  // 320, then 400 x 200.
  if (height > max.height) {
    height = max.height;
    width = core::truncateToInt(max.height * ratio);
  }
  return {static_cast<double>(core::truncateToInt(width)), static_cast<double>(core::truncateToInt(height))};
}

cv::Mat ImageManipulation::resizeToMaxSize(const cv::Mat& image, const cv::Size& max) {
  // cv::resize throws on an empty source, so empty input returns here.
  if (image.empty()) return {};
  const cv::Size2d target = calculateNewDimensions(cv::Size2d(image.cols, image.rows), cv::Size2d(max));
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(core::truncateToInt(target.width), core::truncateToInt(target.height)));
  return resized;
}

}  // namespace tavo::detection
