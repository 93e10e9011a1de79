#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "detection/bounding_box.h"
#include "detection/drawable.h"
#include "detection/horse/horse_detection.h"
#include "detection/key_point.h"
#include "detection/trackable.h"

namespace tavo::detection::horse {

// A horse with at most one rider, or a rider no horse claimed: the subject a horse tracker follows and a
// director frames at the saddle. Immutable.
class HorseAndRiderPose final : public Drawable, public Trackable {
 public:
  HorseAndRiderPose(std::optional<std::vector<KeyPoint>> horseKeypoints, std::optional<BoundingBox> horseBoundingBox,
                    std::optional<BoundingBox> riderBoundingBox)
      : horseKeypoints_(std::move(horseKeypoints)),
        horseBoundingBox_(std::move(horseBoundingBox)),
        riderBoundingBox_(std::move(riderBoundingBox)) {}

  // The poses of one frame from its score-sorted detections: one per horse by descending score, each with the
  // best rider above and overlapping it, then one per unclaimed rider. JUMPING_DEFENSE takes no part.
  static std::vector<HorseAndRiderPose> fromDetections(const std::vector<HorseDetection>& detections);

  const std::optional<std::vector<KeyPoint>>& horseKeypoints() const { return horseKeypoints_; }
  const std::optional<BoundingBox>& horseBoundingBox() const { return horseBoundingBox_; }
  const std::optional<BoundingBox>& riderBoundingBox() const { return riderBoundingBox_; }

  // Nothing when the list lacks that position (absent, empty, or shorter than six).
  std::optional<KeyPoint> getKeyPoint(KeyPointLocation location) const;

  // The saddle estimate: the lower half of the rider scored with the horse's score (0 without a horse), else the
  // key-point saddle box of the horse. Its centre is the trackable point.
  std::optional<KeyPoint> getTrackablePoint() const override;
  std::optional<BoundingBox> trackableBox() const override;
  // The trackable box scored with the better of the horse's and the rider's score, so riders alone count too.
  std::optional<BoundingBox> trackableBoxForMatchedTracker() const;

  // Boxes with their saddle estimates, the horse-rider link and the horse key points.
  void draw(cv::Mat& image) const override;

  bool operator==(const HorseAndRiderPose& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  std::optional<BoundingBox> estimateSaddleFromHorse() const;
  std::optional<BoundingBox> estimateSaddleFromRider() const;

  std::optional<std::vector<KeyPoint>> horseKeypoints_;
  std::optional<BoundingBox> horseBoundingBox_;
  std::optional<BoundingBox> riderBoundingBox_;
};

inline std::ostream& operator<<(std::ostream& out, const HorseAndRiderPose& pose) {
  return out << pose.toString();
}

}  // namespace tavo::detection::horse
