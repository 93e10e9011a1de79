#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "detection/drawable.h"
#include "detection/list_result.h"
#include "detection/pose/coordinate_padder.h"
#include "detection/pose/pose.h"

namespace tavo::detection::pose {

// Every person the pose model reported in one frame, in frame coordinates, with the trustworthy ones
// (getFilteredPoses: to the person tracker) and the one that dominates the picture (the real-person check,
// HeadFind). Immutable; shared between threads.
class PoseEstimatorResult final : public Drawable, public ListResult<Pose> {
 public:
  static constexpr float POSE_FILTER_SCORE_THRESHOLD = 0.1f;
  static constexpr float POSE_FACE_FILTER_SCORE_THRESHOLD = 0.2f;
  static constexpr float MIN_FACE_HEIGHT = 0.02f;
  static constexpr float FACE_BORDER_LIMIT = 0.05f;

  // Decodes output 0 of the model: `outputShape` is the declared one ([1, N, 51|56] or [1, N, a, b] with a * b
  // 51 or 56). std::invalid_argument for another shape, and for data shorter than N rows.
  PoseEstimatorResult(const std::vector<float>& rawData, const std::vector<std::int32_t>& outputShape,
                      const CoordinatePadder& coordinateMapper, cv::Size2d fullFrameSize);
  // A result of poses already in frame coordinates: synthetic frames, and a tracker's copy with changed scores.
  PoseEstimatorResult(std::vector<Pose> poses, cv::Size2d fullFrameSize, bool hasBoxes = true);

  const std::vector<Pose>& poses() const { return poses_; }
  cv::Size2d fullFrameSize() const { return fullFrameSize_; }
  float frameAspectRatio() const { return frameAspectRatio_; }
  bool hasBoxes() const { return hasBoxes_; }

  // The valid poses, highest score first, with repeats of one face left out.
  std::vector<Pose> getFilteredPoses() const;
  // The same as indices into poses().
  std::vector<std::size_t> getFilteredPoseIndices() const;
  // The same into `indices`, whose capacity a caller of every frame keeps.
  void getFilteredPoseIndices(std::vector<std::size_t>& indices) const;
  static bool isPoseValid(const Pose& pose);
  std::optional<Pose> getDominantPose() const;

  // Drawable
  void draw(cv::Mat& image) const override;
  // ListResult
  const std::vector<Pose>& list() const override { return poses_; }

 private:
  std::vector<Pose> poses_;
  cv::Size2d fullFrameSize_;
  float frameAspectRatio_;
  bool hasBoxes_;
};

}  // namespace tavo::detection::pose
