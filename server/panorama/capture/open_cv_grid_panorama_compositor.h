#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "panorama/capture/panorama_compositor.h"
#include "panorama/capture/panorama_projection.h"

namespace tavo::panorama {

// A similarity correction of one frame in canvas pixels: a point (x, y) goes to s*R(rotation)*(x, y) + t with
// s = e^logScale. All four 0 is the identity.
struct PanoramaResidualTransform {
  double translationX = 0.0;
  double translationY = 0.0;
  double rotation = 0.0;
  double logScale = 0.0;

  static PanoramaResidualTransform identity() { return {}; }
  // 2x3 CV_64FC1.
  cv::Mat affineMatrix() const;
  std::string toString() const;
  bool operator==(const PanoramaResidualTransform&) const = default;
};

// A projected frame as the registration and the advanced blender read it; the matrices stay its frame's.
struct PanoramaFrameView {
  const PanoramaCapturedFrame* metadata;
  const cv::Mat* image;
  const cv::Mat* mask;
  cv::Rect area;
  cv::Size canvas;
};
using PanoramaResidualProjectedFrame = PanoramaFrameView;
using PanoramaBlendInput = PanoramaFrameView;

// What a registration came to: one correction per frame in registration-canvas pixels, or none when it
// declined; its diagnostics and summary are reported as progress.
struct PanoramaResidualResult {
  std::vector<PanoramaResidualTransform> transforms;
  std::vector<std::string> diagnostics;
  std::string message;
};

// Feature-based correction of the frames' placement.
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

// Stand in until the feature-based refinements exist: a single frame is skipped as the registration would
// skip it; anything else raises, and the composition falls back to the telemetry placement and the feathered
// blend.
class UnavailableResidualRegistration final : public PanoramaResidualRegistration {
 public:
  PanoramaResidualResult refine(const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan) override;
};
class UnavailableAdvancedBlender final : public PanoramaAdvancedBlender {
 public:
  cv::Mat blend(const std::vector<PanoramaBlendInput>& frames, PanoramaStitchProgressListener& listener) override;
};

// Composes a sweep's frames on an equirectangular canvas from the camera's reached angles; with visual
// stitching on it corrects them by registration and blends them with the advanced blender, falling back to
// the telemetry placement and a feathered blend when either cannot. Failures come back as values.
class OpenCvGridPanoramaCompositor final : public PanoramaCompositor {
 public:
  using RegistrationFactory = std::function<std::unique_ptr<PanoramaResidualRegistration>()>;

  explicit OpenCvGridPanoramaCompositor(RegistrationFactory registration = nullptr,
                                        std::shared_ptr<PanoramaAdvancedBlender> blender = nullptr);

  PanoramaStitchResult compose(const PanoramaCaptureResult& capture, PanoramaStitchProgressListener& listener) override;

  // The registration canvas: the same extent within 960x540, never enlarged.
  static PanoramaProjection boundedRegistrationProjection(const PanoramaProjection& full);
  static PanoramaResidualTransform scaleTransform(const PanoramaResidualTransform& transform,
                                                  const PanoramaProjection& registration,
                                                  const PanoramaProjection& full);
  // A copy of the frame moved by `transform`, on the rectangle of its moved corners.
  static PanoramaProjectedFrame transformProjectedFrame(const PanoramaProjectedFrame& frame,
                                                        const PanoramaResidualTransform& transform);

 private:
  PanoramaStitchResult composeFrames(const std::vector<PanoramaFrameProjection>& frames, const PanoramaProjection& full,
                                     bool stitching, PanoramaStitchProgressListener& listener, double overlap);
  std::vector<PanoramaResidualTransform> determineTransforms(const std::vector<PanoramaFrameProjection>& frames,
                                                             const PanoramaProjection& full, bool stitching,
                                                             PanoramaStitchProgressListener& listener, double overlap);
  std::vector<PanoramaResidualTransform> registrationTransforms(const std::vector<PanoramaProjectedFrame>& frames,
                                                                bool fullPan, PanoramaStitchProgressListener& listener);
  std::vector<PanoramaProjectedFrame> prepareRefinedFrames(const std::vector<PanoramaFrameProjection>& frames,
                                                           const PanoramaProjection& full,
                                                           const std::vector<PanoramaResidualTransform>& transforms,
                                                           PanoramaStitchProgressListener& listener, double overlap);
  std::optional<PanoramaStitchResult> tryAdvancedBlend(const std::vector<PanoramaProjectedFrame>& frames,
                                                       bool stitching, PanoramaStitchProgressListener& listener);
  static void reportFeatherFallback(std::size_t count, bool stitching, PanoramaStitchProgressListener& listener);
  static void addProjectedFrame(const PanoramaProjectedFrame& frame, cv::Mat& accumulator, cv::Mat& weightSum);
  static PanoramaStitchResult encodeFeathered(cv::Mat& accumulator, cv::Mat& weightSum,
                                              PanoramaStitchProgressListener& listener);
  static PanoramaStitchResult encode(const cv::Mat& image, PanoramaStitchProgressListener& listener);
  static void warnRegistrationFallback(const std::exception& error, PanoramaStitchProgressListener& listener);

  RegistrationFactory registration_;
  std::shared_ptr<PanoramaAdvancedBlender> blender_;
};

}  // namespace tavo::panorama
