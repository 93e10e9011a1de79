#pragma once

#include <opencv2/core/matx.hpp>

namespace tavo::tracking::sort {

// The Kalman filter of one SORT track, fixed to the box model: state (cx, cy, s, r, vcx, vcy, vs), the first
// four measured directly, constant transition and noise matrices. Numerically it is OpenCV's KalmanFilter with
// those matrices in single precision (products summed in double and rounded once, as its gemm does); being of
// fixed size and knowing where the matrices are zero, a step needs no heap and a fraction of the arithmetic.
// Not synchronised.
class BoxKalmanFilter {
 public:
  static constexpr int kStates = 7;
  static constexpr int kMeasurements = 4;
  using State = cv::Vec<float, kStates>;
  using Measurement = cv::Vec<float, kMeasurements>;
  using Covariance = cv::Matx<float, kStates, kStates>;

  static constexpr float kProcessNoise = 0.01f;
  static constexpr float kMeasurementNoise = 5.0f;

  // Starts at `state` with the identity as its error covariance.
  explicit BoxKalmanFilter(const State& state);

  // The transition matrix as OpenCV's filter holds it, for comparisons.
  static Covariance transitionMatrix();

  // One step ahead; answers the predicted state, which is also the posterior until a correction follows.
  const State& predict();
  // Corrects the latest prediction with `measurement`; answers the posterior state.
  const State& correct(const Measurement& measurement);

  const State& state() const { return state_; }
  const Covariance& errorCovariance() const { return errorCovariance_; }

 private:
  State state_;
  Covariance errorCovariance_ = Covariance::eye();
};

}  // namespace tavo::tracking::sort
