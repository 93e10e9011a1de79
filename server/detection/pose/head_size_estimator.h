#pragma once

#include <stdexcept>
#include <vector>

namespace tavo::detection::pose {

class Pose;

// The shoulders or hips are scored too low to measure the torso; the head estimate falls back to the face.
class UncertainEstimationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Estimates a person's head height, as a fraction of the frame height, from the pose's key points: from the
// torso when shoulders and hips are seen well, otherwise the larger of a linear model over all key point
// distances and a measure of the face.
struct HeadSizeEstimator {
  // Never throws UncertainEstimationException.
  static float estimateHeadHeight(const Pose& pose);
  // 0.36 of the longer shoulder-to-hip side. Throws UncertainEstimationException when a shoulder or hip is scored
  // below 0.54.
  static float getHeadHeightEstimateByHips(const Pose& pose);
  // A multiple of the eyes' distance to the nose: 6.0, or 6.72 for a head seen from behind, 10 % less when the
  // ears lie much farther from the nose than the eyes (a head in profile).
  static float getHeadHeightByFace(const Pose& pose);
  static float getHeadHeightEstimateByLinearModel(const Pose& pose);

  // The n x n distances between all key points, cell (i, j) at i * n + j.
  static std::vector<float> computeDistances(const Pose& pose);
  // The intercept plus each coefficient times its distance, in cell order.
  static float linearModel(const std::vector<float>& distances);
};

}  // namespace tavo::detection::pose
