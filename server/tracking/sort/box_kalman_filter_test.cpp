#include "tracking/sort/box_kalman_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/video/tracking.hpp>
#include <random>

namespace tavo::tracking::sort {
namespace {

// OpenCV's general filter set up with the box model, as SORT tracks used to hold it.
cv::KalmanFilter openCvFilter(const BoxKalmanFilter::State& state) {
  cv::KalmanFilter filter(7, 4, 0, CV_32F);
  filter.transitionMatrix = cv::Mat(BoxKalmanFilter::transitionMatrix());
  filter.measurementMatrix = cv::Mat::eye(4, 7, CV_32F);
  filter.processNoiseCov = cv::Mat::eye(7, 7, CV_32F) * 0.01f;
  filter.measurementNoiseCov = cv::Mat::eye(4, 4, CV_32F) * 5.0f;
  filter.errorCovPost = cv::Mat::eye(7, 7, CV_32F);
  filter.statePost = cv::Mat(state, true);
  return filter;
}

// Single precision agreement: a few units in the last place of the larger magnitude.
void expectClose(const cv::Mat& expected, const float* actual, int count, const char* what, int step) {
  for (int i = 0; i < count; ++i) {
    const float reference = expected.ptr<float>()[i];
    const float tolerance = 1e-5f * std::max({1.0f, std::abs(reference)});
    ASSERT_NEAR(actual[i], reference, tolerance) << what << " entry " << i << " at step " << step;
  }
}

TEST(BoxKalmanFilterTest, TransitionMatrixIsTheBoxModel) {
  const float rows[7][7] = {{1, 0, 0, 0, 1, 0, 0},    {0, 1, 0, 0, 0, 1, 0},     {0, 0, 1, 0, 0, 0, 0.1f},
                            {0, 0, 0, 1, 0, 0, 0},    {0, 0, 0, 0, 0.99f, 0, 0}, {0, 0, 0, 0, 0, 0.99f, 0},
                            {0, 0, 0, 0, 0, 0, 0.96f}};
  const BoxKalmanFilter::Covariance expected(&rows[0][0]);
  EXPECT_EQ(BoxKalmanFilter::transitionMatrix(), expected);
}

// A box that drifts and changes size, seen in most steps and missed in runs of up to five, as a track is:
// every prediction and correction agrees with OpenCV's general filter to single precision.
TEST(BoxKalmanFilterTest, FollowsOpenCvsFilterThroughMatchesAndMisses) {
  std::mt19937 random(69);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  std::uniform_int_distribution<int> missed(0, 5);
  const BoxKalmanFilter::State start(0.3f, 0.5f, 0.012f, 0.53333336f, 0, 0, 0);
  BoxKalmanFilter ours(start);
  cv::KalmanFilter reference = openCvFilter(start);
  int gap = 0;
  for (int step = 0; step < 400; ++step) {
    const cv::Mat predicted = reference.predict();
    ours.predict();
    expectClose(predicted, ours.state().val, 7, "predicted state", step);
    expectClose(reference.errorCovPre, ours.errorCovariance().val, 49, "predicted covariance", step);
    if (gap > 0) {
      --gap;
      continue;
    }
    if (step % 17 == 0) gap = missed(random);
    const float t = static_cast<float>(step) * 0.01f;
    const BoxKalmanFilter::Measurement measurement(0.3f + 0.2f * std::sin(t) + noise(random),
                                                   0.5f + 0.1f * std::cos(2 * t) + noise(random),
                                                   0.012f + 0.004f * std::sin(3 * t), 0.53f + noise(random));
    const cv::Mat corrected = reference.correct(cv::Mat(measurement, true));
    ours.correct(measurement);
    expectClose(corrected, ours.state().val, 7, "corrected state", step);
    expectClose(reference.errorCovPost, ours.errorCovariance().val, 49, "corrected covariance", step);
  }
}

}  // namespace
}  // namespace tavo::tracking::sort
