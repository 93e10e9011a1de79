#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tavo::panorama {

// The two canvas-sized mosaics of a blend: `hard` takes each pixel from the frame whose soft mask is strongest
// there, `soft` is the soft-mask-weighted mean of all frames. It owns both.
struct PanoramaMosaics {
  cv::Mat hard;
  cv::Mat soft;

  // Releases the soft mosaic, then the hard one.
  void close();
  std::string toString() const;
};

// One frame's part of a blend: its compensated image and soft ownership mask on its rectangle of the canvas.
struct PanoramaBlendLayer {
  cv::Rect area;
  cv::Mat image;     // CV_8UC3
  cv::Mat softMask;  // CV_8UC1
};

// The last stage of the advanced blender: the coarsest pyramid band from the soft mosaic, every finer band from
// the hard one, so seams stay narrow while exposure steps fade out over a wide area.
namespace blending {

inline constexpr int kMaximumBands = 4;

// 1 to 4, so the coarsest level keeps at least 13 pixels on its shorter side where the canvas allows.
int pyramidBands(int width, int height);
cv::Mat multibandBlend(const std::vector<PanoramaBlendLayer>& layers, cv::Size canvas, int bands);
PanoramaMosaics buildMosaics(const std::vector<PanoramaBlendLayer>& layers, cv::Size canvas);
PanoramaMosaics byteMosaics(cv::Mat hard, const cv::Mat& softSum);
// Level 0 as float (single-channel images scaled to 0..1), each further level a pyrDown of the previous.
std::vector<cv::Mat> gaussianPyramid(const cv::Mat& image, int levels);
// levels - 1 band-pass levels and a copy of the coarsest Gaussian level.
std::vector<cv::Mat> laplacianPyramid(const cv::Mat& image, int levels);

}  // namespace blending
}  // namespace tavo::panorama
