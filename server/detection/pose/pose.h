#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/lazy_value.h"
#include "detection/bounding_box.h"
#include "detection/drawable.h"
#include "detection/key_point.h"
#include "detection/pose/key_point_location.h"
#include "detection/trackable.h"

namespace tavo::detection::pose {

// One person as the pose model reports it: 17 key points, the person box and the aspect ratio (width / height)
// of the frame it came from. Everything the trackers and directors ask about the person's head, face and body is
// derived here. Coordinates are normalised to the frame; sizes that must look right in pixels are corrected by
// the aspect ratio. Immutable: the derived face box, critical box and head height are computed once on first use,
// from any thread.
class Pose final : public Drawable, public Trackable, public HasFace, public HasBody {
 public:
  // Throws std::invalid_argument unless there are exactly 17 key points.
  Pose(std::vector<KeyPoint> keyPoints, std::optional<BoundingBox> boundingBox, float frameAspectRatio);
  // Copies share the key points; a move is a copy, so that no pose is ever left without them.
  Pose(const Pose&) = default;
  Pose& operator=(const Pose&) = default;
  // withBoxScore, built in place: a returned pose would be copied once more, a move being a copy.
  Pose(const Pose& pose, float boxScore);

  const std::vector<KeyPoint>& keyPoints() const { return *keyPoints_; }
  const std::optional<BoundingBox>& boundingBox() const { return boundingBox_; }
  // The same pose with its box scored `score`; a pose without a box stays as it is. The person tracker raises
  // the scores of the poses it tracks. The copy comes with its derived boxes and head height computed while no
  // other thread sees it, so that none of their first uses takes a lock.
  Pose withBoxScore(float score) const;
  float frameAspectRatio() const { return frameAspectRatio_; }

  const KeyPoint& getKeyPoint(KeyPointLocation location) const { return (*keyPoints_)[ordinal(location)]; }
  const KeyPoint& getEarLeft() const { return getKeyPoint(KeyPointLocation::LEFT_EAR); }
  const KeyPoint& getEarRight() const { return getKeyPoint(KeyPointLocation::RIGHT_EAR); }
  // Nose, eyes and ears.
  std::span<const KeyPoint> getFaceKeyPoints() const { return {keyPoints_->data(), kFaceKeyPointCount}; }

  // The box's score, 1.0 without a box.
  float getScore() const { return boundingBox_ ? boundingBox_->score() : 1.0f; }
  // All five face points scored at least 0.2 and, from left to right in the picture, right ear, right eye, nose,
  // left eye, left ear: the person faces the camera.
  bool faceVisible() const {
    // Right ear leftmost in the picture, left ear rightmost.
    const KeyPoint* previous = nullptr;
    for (const KeyPointLocation location : kFrontalOrder) {
      const KeyPoint& point = getKeyPoint(location);
      if (!(point.score() >= kFaceVisibleScore)) return false;
      if (previous != nullptr && !(point.x() > previous->x())) return false;
      previous = &point;
    }
    return true;
  }
  static constexpr float kIdenticalFaceDistance = 0.05f;
  // The five face points of both poses lie less than kIdenticalFaceDistance apart in sum: one face detected twice.
  bool hasIdenticalFaceKeyPoints(const Pose& other) const;

  // Around the face points, its height scaled by the frame aspect so that it looks alike in every frame shape and
  // reaching down to the lower eye; scored with the mean face point score.
  // The computed values are read inline: every tracked pose of every frame asks for them several times.
  const BoundingBox& getFaceBoundingBox() const {
    if (const BoundingBox* set = faceBox_.ifSet()) return *set;
    return faceBoundingBoxOnce();
  }
  KeyPoint getFaceCenter() const;                                                            // between the eyes
  KeyPoint getHeadCenter() const { return KeyPoint::average(getEarLeft(), getEarRight()); }  // between the ears
  // The head height as a fraction of the frame height (HeadSizeEstimator), computed once.
  float getHeadHeightEstimate() const {
    if (const float* set = headHeight_.ifSet()) return *set;
    return headHeightEstimateOnce();
  }
  // Around the head centre, as high as the head estimate and two thirds of that wide in pixels; computed once.
  const BoundingBox& getHeadBoundingBox() const {
    if (const BoundingBox* set = headBox_.ifSet()) return *set;
    return headBoundingBoxOnce();
  }
  // The face box's horizontal centre at the head centre's height, kept inside the face box.
  KeyPoint getTrackingPoint() const {
    const BoundingBox& face = getFaceBoundingBox();
    const KeyPoint head = getHeadCenter();
    // Into the face box's height; NaN stays NaN.
    float y = head.y();
    if (y < face.yMin()) {
      y = face.yMin();
    } else if (y > face.yMax()) {
      y = face.yMax();
    }
    return {(face.xMin() + face.xMax()) / 2, y, (face.score() + head.score()) / 2};
  }
  // Around the confident nose, ears, shoulders and hips and the top of the trackable box.
  const BoundingBox& getCriticalBox() const {
    if (const BoundingBox* set = criticalBox_.ifSet()) return *set;
    return criticalBoxOnce();
  }
  // Around the key points scored above `minScore`, its area as its score; all zeros when there are none.
  BoundingBox getBoxContainingConfidentKeyPoints(float minScore) const;

  // Trackable: the head box widened 2 x 1.5 about its centre, and the head centre.
  std::optional<KeyPoint> getTrackablePoint() const override;
  std::optional<BoundingBox> trackableBox() const override;

  // Key points with their names and scores, the skeleton, the boxes and the head height, in red.
  void draw(cv::Mat& image) const override;
  void draw(cv::Mat& image, const cv::Scalar& colour) const;

  // Key points and box only; the frame aspect ratio and the derived values do not count.
  bool operator==(const Pose& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "Pose[keyPoints=[KeyPoint{...}, ...], boundingBox=BoundingBox{...}]"

 private:
  static constexpr float kFaceVisibleScore = 0.2f;
  static constexpr std::array<KeyPointLocation, 5> kFrontalOrder = {
      KeyPointLocation::RIGHT_EAR, KeyPointLocation::RIGHT_EYE, KeyPointLocation::NOSE, KeyPointLocation::LEFT_EYE,
      KeyPointLocation::LEFT_EAR};

  // Each from the value it derives from, handed in: the copy that computes them all reads none back from its cache.
  BoundingBox computeFaceBoundingBox() const;
  BoundingBox computeHeadBoundingBox(float headHeight) const;
  BoundingBox computeCriticalBox(const BoundingBox& trackable) const;
  static BoundingBox computeTrackableBox(const BoundingBox& head);
  // The trackable box, kept.
  const BoundingBox& headTrackableBox() const {
    if (const BoundingBox* set = trackableBox_.ifSet()) return *set;
    return headTrackableBoxOnce();
  }
  // The out-of-line first uses of the kept values.
  const BoundingBox& faceBoundingBoxOnce() const;
  float headHeightEstimateOnce() const;
  const BoundingBox& headBoundingBoxOnce() const;
  const BoundingBox& headTrackableBoxOnce() const;
  const BoundingBox& criticalBoxOnce() const;
  // Computes the derived values of a pose no other thread sees yet; one that fails is left to its first use.
  void computeDerivedUnshared();

  // Shared by the copies: the person tracker copies every pose of every frame to raise its score.
  std::shared_ptr<const std::vector<KeyPoint>> keyPoints_;
  std::optional<BoundingBox> boundingBox_;
  float frameAspectRatio_;

  core::LazyValue<BoundingBox> faceBox_;
  core::LazyValue<BoundingBox> criticalBox_;
  core::LazyValue<float> headHeight_;
  // Asked for by the tracker's matcher, the critical box and the person's smoothing in every frame.
  core::LazyValue<BoundingBox> headBox_;
  core::LazyValue<BoundingBox> trackableBox_;
};

inline std::ostream& operator<<(std::ostream& out, const Pose& pose) {
  return out << pose.toString();
}

}  // namespace tavo::detection::pose
