#include "detection/pose/head_size_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "detection/pose/pose.h"

namespace tavo::detection::pose {
namespace {

constexpr float kIntercept = 0.0029052754f;

// One coefficient per cell of the 17 x 17 key point distance matrix, row-major (17 x first ordinal + second).
// Only the NOSE row (cells 0-16) and the LEFT_SHOULDER row (cells 85-101) hold fitted values; no measured head
// heights were at hand to fit the other 255 cells, so they stay 0 and contribute nothing. The diagonal cells
// always multiply a distance of 0.
// clang-format off
constexpr std::array<float, 289> kCoefficients = {
    // NOSE
    0.05350016f, -0.028732942f, 0.05582757f, -0.023306288f, 0.03320713f, -0.0031250133f, -0.049862776f,
    0.0131558925f, 0.017913792f, 0.020734604f, -0.0248431f, 0.022536747f, 0.007832507f, 0.020480083f,
    0.027736727f, -0.01526444f, -0.023210963f,
    // LEFT_EYE
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // RIGHT_EYE
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // LEFT_EAR
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // RIGHT_EAR
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // LEFT_SHOULDER
    -0.06338515f, -0.056594957f, 0.008442548f, -0.005138101f, 0.033291828f, 0.005656046f, -0.018770413f,
    0.018005779f, -0.0010311425f, 0.018486856f, 0.05406495f, -0.0052448534f, 0.00067893614f, 0.034437787f,
    0.048544236f, 0.022084583f, 0.057889067f,
    // RIGHT_SHOULDER to RIGHT_ANKLE
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

constexpr float kMinTorsoScore = 0.54f;

// The larger value, NaN if either is NaN.
float maxOf(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::nanf("");
  return std::max(a, b);
}

// The shoulders and hips are scored well enough to measure the torso.
bool torsoSure(const Pose& pose) {
  for (const KeyPointLocation location : {KeyPointLocation::LEFT_SHOULDER, KeyPointLocation::LEFT_HIP,
                                          KeyPointLocation::RIGHT_SHOULDER, KeyPointLocation::RIGHT_HIP}) {
    if (pose.getKeyPoint(location).score() < kMinTorsoScore) return false;
  }
  return true;
}

float byHips(const Pose& pose) {
  const KeyPoint& leftShoulder = pose.getKeyPoint(KeyPointLocation::LEFT_SHOULDER);
  const KeyPoint& leftHip = pose.getKeyPoint(KeyPointLocation::LEFT_HIP);
  const KeyPoint& rightShoulder = pose.getKeyPoint(KeyPointLocation::RIGHT_SHOULDER);
  const KeyPoint& rightHip = pose.getKeyPoint(KeyPointLocation::RIGHT_HIP);
  return 0.36f * maxOf(KeyPoint::distance(leftShoulder, leftHip), KeyPoint::distance(rightShoulder, rightHip));
}

}  // namespace

float HeadSizeEstimator::estimateHeadHeight(const Pose& pose) {
  // Asked first rather than thrown and caught: every tracked pose of every frame is estimated, and an unsure torso
  // (a seated person) is common.
  if (torsoSure(pose)) return byHips(pose);
  return maxOf(getHeadHeightEstimateByLinearModel(pose), getHeadHeightByFace(pose));
}

float HeadSizeEstimator::getHeadHeightEstimateByHips(const Pose& pose) {
  // The shoulders count too, though the message names the hips.
  if (!torsoSure(pose)) throw UncertainEstimationException("Hip keypoint score too low");
  return byHips(pose);
}

float HeadSizeEstimator::getHeadHeightByFace(const Pose& pose) {
  const KeyPoint& nose = pose.getKeyPoint(KeyPointLocation::NOSE);
  const KeyPoint& leftEye = pose.getKeyPoint(KeyPointLocation::LEFT_EYE);
  const KeyPoint& rightEye = pose.getKeyPoint(KeyPointLocation::RIGHT_EYE);
  const double earToNose = KeyPoint::distance(KeyPoint::average(pose.getEarLeft(), pose.getEarRight()), nose);
  const double eyeToNose = KeyPoint::distance(KeyPoint::average(leftEye, rightEye), nose);
  // The right eye right of the left one in the picture: the head is seen from behind.
  double factor = rightEye.x() > leftEye.x() ? 6.72 : 6.0;
  if (earToNose > 1.1 * eyeToNose) factor *= 0.9;
  return static_cast<float>(factor * eyeToNose);
}

float HeadSizeEstimator::getHeadHeightEstimateByLinearModel(const Pose& pose) {
  return linearModel(computeDistances(pose));
}

std::vector<float> HeadSizeEstimator::computeDistances(const Pose& pose) {
  const std::vector<KeyPoint>& points = pose.keyPoints();
  const std::size_t n = points.size();
  std::vector<float> distances(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) distances[i * n + j] = KeyPoint::distance(points[i], points[j]);
  }
  return distances;
}

float HeadSizeEstimator::linearModel(const std::vector<float>& distances) {
  float estimate = kIntercept;
  const std::size_t cells = std::min(distances.size(), kCoefficients.size());
  for (std::size_t k = 0; k < cells; ++k) estimate += kCoefficients[k] * distances[k];
  return estimate;
}

}  // namespace tavo::detection::pose
