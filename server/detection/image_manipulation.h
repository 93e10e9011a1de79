#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace tavo::detection {

// Aspect-preserving downscaling: preview images of presets and anything else that must fit a maximum size.
struct ImageManipulation {
  // The size that fits into `max` with the aspect ratio kept, fitted to the width first, then to the height, the
  // sides truncated to whole pixels. Never larger than `size`: a size that already fits comes back unchanged.
  static cv::Size2d calculateNewDimensions(const cv::Size2d& size, const cv::Size2d& max);
  // A new image of that size (bilinear), also when the size is unchanged; the input is left as it is.
  static cv::Mat resizeToMaxSize(const cv::Mat& image, const cv::Size& max);
};

}  // namespace tavo::detection
