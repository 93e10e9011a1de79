#pragma once

#include <opencv2/core.hpp>

namespace tavo::input {

// Cuts the window of a simulated pan-tilt-zoom position out of a picture, as a view of its pixels (no copy, no
// resize). The PTZ source modifier uses it for every frame of a video input.
class FrameCropper {
 public:
  // The window of size picture / zoom centred at the offset (x, y) from the picture centre, in fractions of the
  // picture size (x to the right, y upwards, each clamped to [-1, 1]). A window past an edge is cut at the edge.
  // Throws std::invalid_argument "Zoom factor must be greater than 1.0" for a zoom below 1.
  cv::Mat crop(const cv::Mat& source, double x, double y, double zoom) const;
};

}  // namespace tavo::input
