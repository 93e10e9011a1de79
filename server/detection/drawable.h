#pragma once

#include <opencv2/core/mat.hpp>

namespace tavo::detection {

// Anything that paints itself onto a debug or preview picture: boxes, key points, poses, whole results, tracks.
// Coordinates are normalised, so the picture's own width and height scale them.
class Drawable {
 public:
  virtual ~Drawable() = default;

  // Draws in place onto an 8-bit BGR image.
  virtual void draw(cv::Mat& image) const = 0;
};

}  // namespace tavo::detection
