#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/panorama_stitch_result.h"

namespace tavo::panorama {

// A similarity correction of one frame in canvas pixels: a point (x, y) goes to s*R(rotation)*(x, y) + t with
// s = e^logScale. All four 0 is the identity. Equality is bitwise per component (-0.0 is not 0.0, NaN is NaN),
// so only an exact identity skips the warp.
struct PanoramaResidualTransform {
  double translationX = 0.0;
  double translationY = 0.0;
  double rotation = 0.0;
  double logScale = 0.0;

  static PanoramaResidualTransform identity() { return {}; }
  // 2x3 CV_64FC1.
  cv::Mat affineMatrix() const;
  // The image of `point`, the mapping of affineMatrix().
  cv::Point2d apply(cv::Point2d point) const;
  std::string toString() const;
  bool operator==(const PanoramaResidualTransform& other) const;
};

// A projected frame as the registration and the advanced blender read it; the matrices stay its frame's. They
// cover `area` of a `canvas`-sized canvas; elsewhere the frame's image holds the area's edge replicated (all
// `fill` without an area) and its mask 0.
struct PanoramaFrameView {
  const PanoramaCapturedFrame* metadata;
  const cv::Mat* image;
  const cv::Mat* mask;
  cv::Rect area;
  cv::Size canvas;
  cv::Vec3b fill;
};
using PanoramaResidualProjectedFrame = PanoramaFrameView;
using PanoramaBlendInput = PanoramaFrameView;

// What a registration came to: one correction per frame in the input frames' canvas pixels, or none when it
// was skipped or declined; its diagnostics and summary are reported as progress.
struct PanoramaResidualResult {
  std::vector<PanoramaResidualTransform> transforms;
  std::vector<std::string> diagnostics;
  std::string message;

  std::string toString() const;
  bool operator==(const PanoramaResidualResult&) const = default;
};

// Feature-based correction of the frames' placement; the compositor makes one per composition.
class PanoramaResidualRegistration {
 public:
  virtual ~PanoramaResidualRegistration() = default;
  virtual PanoramaResidualResult refine(const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan) = 0;
};

// Exposure compensation, seams and multiband blending of refined frames into one canvas-sized CV_8UC3 image.
class PanoramaAdvancedBlender {
 public:
  virtual ~PanoramaAdvancedBlender() = default;
  virtual cv::Mat blend(const std::vector<PanoramaBlendInput>& frames, PanoramaStitchProgressListener& listener) = 0;
};

}  // namespace tavo::panorama
