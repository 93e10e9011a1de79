#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <optional>
#include <string>
#include <vector>

#include "panorama/capture/panorama_refinement.h"

namespace tavo::panorama {

// The process's one ORB detector and Hamming matcher. The composition root makes it and hands it to the
// compositor; a registration holds `mutex` for its whole run, so two devices never register at once.
class PanoramaRegistrationPrimitives {
 public:
  PanoramaRegistrationPrimitives();

  cv::ORB& detector() { return *detector_; }
  cv::DescriptorMatcher& matcher() { return *matcher_; }
  std::mutex& mutex() { return mutex_; }

 private:
  cv::Ptr<cv::ORB> detector_;
  cv::Ptr<cv::BFMatcher> matcher_;
  std::mutex mutex_;
};

// The reduced copy of one projected frame that features are found on. It owns its matrices, which cover `area`
// of a `canvas`-sized working canvas; elsewhere the image holds the area's edge replicated (all `fill` without an
// area) and the mask 0.
class PanoramaResidualWorkingFrame {
 public:
  PanoramaResidualWorkingFrame(std::int32_t index, std::int32_t row, std::int32_t column, cv::Mat image, cv::Mat mask,
                               cv::Rect area, cv::Size canvas, cv::Vec3b fill);

  // `scale` in (0, 1]: the frame's canvas reduced to round(scale * size), by area for the image and by nearest
  // pixel for the mask.
  static PanoramaResidualWorkingFrame from(std::int32_t index, const PanoramaResidualProjectedFrame& frame,
                                           double scale);

  std::int32_t index() const { return index_; }
  std::int32_t row() const { return row_; }
  std::int32_t column() const { return column_; }
  const cv::Mat& image() const { return image_; }
  const cv::Mat& mask() const { return mask_; }
  cv::Rect area() const { return area_; }
  cv::Size canvas() const { return canvas_; }
  cv::Vec3b fill() const { return fill_; }

  // The canvas-sized forms, made on request.
  cv::Mat canvasImage() const;
  cv::Mat canvasMask() const;

  // Releases the mask, then the image.
  void close();
  std::string toString() const;

 private:
  std::int32_t index_;
  std::int32_t row_;
  std::int32_t column_;
  cv::Mat image_;
  cv::Mat mask_;
  cv::Rect area_;
  cv::Size canvas_;
  cv::Vec3b fill_;
};

// Two grid neighbours whose overlap is measured; `first` is the frame the pair was found from.
struct PanoramaResidualFramePair {
  const PanoramaResidualWorkingFrame* first;
  const PanoramaResidualWorkingFrame* second;
};

// One feature correspondence in working pixels.
struct PanoramaResidualPointPair {
  cv::Point2d first;
  cv::Point2d second;

  std::string toString() const;
  bool operator==(const PanoramaResidualPointPair&) const = default;
};

// An accepted measurement between two frames: `transform` carries a point of `first` to the same scene point in
// `second`, in working pixels; `matches` are its inliers.
struct PanoramaResidualConstraint {
  std::int32_t first = 0;
  std::int32_t second = 0;
  PanoramaResidualTransform transform;
  std::int32_t inlierCount = 0;
  double inlierRatio = 0.0;
  double residualError = 0.0;
  double confidence = 0.0;
  std::vector<PanoramaResidualPointPair> matches;

  std::string toString() const;
  bool operator==(const PanoramaResidualConstraint&) const = default;
};

// A grid position, the key the pair builder finds frames by.
struct PanoramaResidualGridCell {
  std::int32_t row = 0;
  std::int32_t column = 0;

  std::int32_t hashCode() const { return 31 * row + column; }
  std::string toString() const;
  auto operator<=>(const PanoramaResidualGridCell&) const = default;
};

// The pairwise half of residual registration: which neighbours are compared and what their overlaps measure.
namespace residual {

inline constexpr int kMinimumOverlapPixels = 400;
inline constexpr int kMinimumFeatures = 12;
inline constexpr double kRatioTest = 0.75;
inline constexpr double kReprojectionThreshold = 2.5;
inline constexpr double kMinimumInlierRatio = 0.45;
inline constexpr double kMaximumTranslation = 24.0;
inline constexpr double kMaximumRotation = 0.026179938779914945;  // 1.5 degrees
inline constexpr double kMinimumScale = 0.98;
inline constexpr double kMaximumScale = 1.02;
inline constexpr std::uint64_t kEstimationSeed = 0x50414E;

// The right-hand and lower neighbour of every frame, then with `fullPan` each row of three or more closed across
// the pan seam.
std::vector<PanoramaResidualFramePair> adjacencyPairs(const std::vector<PanoramaResidualWorkingFrame>& frames,
                                                      bool fullPan);
void addPair(std::vector<PanoramaResidualFramePair>& pairs, const PanoramaResidualWorkingFrame* first,
             const PanoramaResidualWorkingFrame* second);
// ORB features inside the pair's overlap, mutual ratio-tested matches and their similarity; none when any step
// finds too little.
std::optional<PanoramaResidualConstraint> match(const PanoramaResidualWorkingFrame& first,
                                                const PanoramaResidualWorkingFrame& second, cv::ORB& detector,
                                                cv::DescriptorMatcher& matcher);
// Query index to train index of every candidate list whose best is clearly better than the second.
std::map<int, int> ratioMatches(const std::vector<std::vector<cv::DMatch>>& knnMatches);
std::optional<PanoramaResidualConstraint> estimate(std::int32_t firstIndex, std::int32_t secondIndex,
                                                   const std::vector<cv::Point2d>& firstPoints,
                                                   const std::vector<cv::Point2d>& secondPoints);
// Mean inlier distance after `transform`; infinity without inliers.
double reprojectionError(const std::vector<cv::Point2d>& firstPoints, const std::vector<cv::Point2d>& secondPoints,
                         const std::vector<std::uint8_t>& inliers, const PanoramaResidualTransform& transform);
bool withinPairLimits(const PanoramaResidualTransform& transform);
// min(max(ratio * min(inliers / 40, 1) * (1 - error / 5), 0.01), 1).
double confidence(std::int32_t inlierCount, double inlierRatio, double residualError);

}  // namespace residual
}  // namespace tavo::panorama
