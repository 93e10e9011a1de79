#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/capture/panorama_grid.h"
#include "panorama/capture/panorama_projection.h"

namespace tavo::panorama::testing {

// A whole sphere of viewing directions to photograph: a seeded equirectangular picture (shapes and text on
// gradients, 4096x2048 by default) that sweeps are rendered from through the pinhole model the compositor
// assumes, and that a panorama can be compared against on the compositor's own canvas.
class PanoramaKnownScene {
 public:
  explicit PanoramaKnownScene(std::uint64_t seed = 1, cv::Size size = {4096, 2048});

  const cv::Mat& picture() const { return picture_; }

  // What a shot rendered: where the camera really looked, what it reported, and its exposure.
  struct Shot {
    double panError = 0.0;   // reported minus true, radians
    double tiltError = 0.0;  // reported minus true, radians
    double gain = 1.0;
  };
  using ShotPlan = std::function<Shot(const PanoramaGridPosition&, std::size_t index)>;

  // A frame of `frameSize` looking along `position` with the horizontal field of view given and the vertical one
  // of the frame's aspect ratio, its colours multiplied by `gain`.
  cv::Mat render(const geometry::PTZPosition& position, cv::Size frameSize, double gain = 1.0) const;
  // Every shot of `grid` in visiting order as a captured PNG frame: the camera looked at the planned position,
  // its telemetry reports that position plus the shot's error.
  PanoramaCaptureResult capture(const PanoramaGrid& grid, cv::Size frameSize, bool stitching,
                                const ShotPlan& plan = nullptr) const;
  // The scene sampled at every pixel of `canvas`.
  cv::Mat reference(const PanoramaProjection& canvas) const;

  // Errors uniform in +-`maximumError` radians and gains uniform in [lowGain, highGain], seeded per shot.
  static ShotPlan randomShots(std::uint64_t seed, double maximumError, double lowGain = 1.0, double highGain = 1.0);

 private:
  // Samples the picture at the directions of the two maps (longitude, latitude per pixel).
  cv::Mat sample(const cv::Mat& longitudes, const cv::Mat& latitudes) const;

  cv::Mat picture_;
};

// The canvas a composition of `capture` lands on, as the compositor sizes it.
PanoramaProjection canvasOf(const PanoramaCaptureResult& capture);

// PSNR in dB between two images over the pixels where `mask` is set.
double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask);

}  // namespace tavo::panorama::testing
