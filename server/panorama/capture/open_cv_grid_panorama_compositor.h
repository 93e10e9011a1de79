#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "panorama/capture/panorama_compositor.h"
#include "panorama/capture/panorama_projection.h"
#include "panorama/capture/panorama_refinement.h"
#include "panorama/capture/panorama_residual_constraints.h"

namespace tavo::panorama {

// Composes a sweep's frames on an equirectangular canvas from the camera's reached angles; with visual
// stitching on it corrects them by registration and blends them with the advanced blender, falling back to
// the telemetry placement and a feathered blend when either cannot. Failures come back as values.
class OpenCvGridPanoramaCompositor final : public PanoramaCompositor {
 public:
  using RegistrationFactory = std::function<std::unique_ptr<PanoramaResidualRegistration>()>;

  // Registers with the shared primitives (its own when null) and blends with the seam and multiband blender.
  explicit OpenCvGridPanoramaCompositor(std::shared_ptr<PanoramaRegistrationPrimitives> primitives = nullptr);
  // Either may be null for the standard one.
  OpenCvGridPanoramaCompositor(RegistrationFactory registration, std::shared_ptr<PanoramaAdvancedBlender> blender,
                               std::shared_ptr<PanoramaRegistrationPrimitives> primitives = nullptr);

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

  std::shared_ptr<PanoramaRegistrationPrimitives> primitives_;
  RegistrationFactory registration_;
  std::shared_ptr<PanoramaAdvancedBlender> blender_;
};

}  // namespace tavo::panorama
