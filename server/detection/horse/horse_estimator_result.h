#pragma once

#include <opencv2/core/mat.hpp>
#include <vector>

#include "detection/drawable.h"
#include "detection/horse/horse_and_rider_pose.h"
#include "detection/horse/horse_detection.h"
#include "detection/list_result.h"

namespace tavo::detection::horse {

// What the horse detector found in one frame: the kept detections, highest score first, and the horse-and-rider
// poses built from them, which are what trackers follow. Compared by identity.
class HorseEstimatorResult final : public Drawable, public ListResult<HorseAndRiderPose> {
 public:
  HorseEstimatorResult(std::vector<HorseDetection> detections, std::vector<HorseAndRiderPose> poses)
      : detections_(std::move(detections)), poses_(std::move(poses)) {}

  const std::vector<HorseDetection>& detections() const { return detections_; }
  const std::vector<HorseAndRiderPose>& poses() const { return poses_; }
  const std::vector<HorseAndRiderPose>& list() const override { return poses_; }

  // The poses in list order; the bare detections are not drawn.
  void draw(cv::Mat& image) const override {
    for (const HorseAndRiderPose& pose : poses_) pose.draw(image);
  }

 private:
  std::vector<HorseDetection> detections_;
  std::vector<HorseAndRiderPose> poses_;
};

}  // namespace tavo::detection::horse
