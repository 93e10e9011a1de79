#include "tracking/sort/kalman_box_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "core/int_conversion.h"

namespace tavo::tracking::sort {
namespace {

constexpr int kStates = 7;
constexpr int kMeasurements = 4;

// The colour of a confirmed track, by id modulo 10.
const std::array<cv::Scalar, 10> kTrackColours = {
    cv::Scalar(53, 57, 229, 255),   cv::Scalar(147, 53, 40, 255), cv::Scalar(47, 139, 85, 255),
    cv::Scalar(0, 255, 255, 255),   cv::Scalar(0, 165, 255, 255), cv::Scalar(0, 0, 0, 255),
    cv::Scalar(255, 0, 255, 255),   cv::Scalar(0, 128, 0, 255),   cv::Scalar(255, 255, 255, 255),
    cv::Scalar(231, 231, 231, 255),
};
const cv::Scalar kUnconfirmedColour(231, 231, 231, 255);
const cv::Scalar kLabelBackground(255, 255, 255, 127.5);
const cv::Scalar kLabelColour(0, 0, 0, 255);

// Centre and aspect ratio stay, the centre moves by its full rate and the area by a tenth of its rate per step;
// the rates decay by 1 % (centre) and 4 % (area).
cv::Mat transitionMatrix() {
  cv::Mat matrix = cv::Mat::eye(kStates, kStates, CV_32F);
  matrix.at<float>(0, 4) = 1.0f;
  matrix.at<float>(1, 5) = 1.0f;
  matrix.at<float>(2, 6) = 0.1f;
  matrix.at<float>(4, 4) = 0.99f;
  matrix.at<float>(5, 5) = 0.99f;
  matrix.at<float>(6, 6) = 0.96f;
  return matrix;
}

}  // namespace

KalmanBoxTracker::KalmanBoxTracker(std::int32_t id, const detection::BoundingBox& box)
    : id_(id), filter_(kStates, kMeasurements, 0, CV_32F) {
  filter_.transitionMatrix = transitionMatrix();
  filter_.measurementMatrix = cv::Mat::eye(kMeasurements, kStates, CV_32F);
  filter_.processNoiseCov = cv::Mat::eye(kStates, kStates, CV_32F) * 0.01f;
  filter_.measurementNoiseCov = cv::Mat::eye(kMeasurements, kMeasurements, CV_32F) * 5.0f;
  filter_.errorCovPost = cv::Mat::eye(kStates, kStates, CV_32F);
  filter_.statePost = convertToInternalState(box, true);
}

detection::ReIdBoundingBox KalmanBoxTracker::predict() {
  const cv::Mat& state = filter_.predict();
  ++age_;
  ++timeSinceUpdate_;
  return convertFromInternalState(state);
}

void KalmanBoxTracker::update(const detection::BoundingBox& detection) {
  timeSinceUpdate_ = 0;
  ++hits_;
  filter_.correct(convertToInternalState(detection, false));
}

detection::ReIdBoundingBox KalmanBoxTracker::getCurrentMeasurement() const {
  return convertFromInternalState(filter_.statePost);
}

detection::ReIdBoundingBox KalmanBoxTracker::convertFromInternalState(const cv::Mat& state) {
  const float centerX = state.at<float>(0);
  const float centerY = state.at<float>(1);
  float area = state.at<float>(2);
  float ratio = state.at<float>(3);
  if (area < 0) area = 0;
  if (ratio < 0) ratio = 0;
  const auto width = static_cast<float>(std::sqrt(static_cast<double>(area * ratio)));
  const float height = area / width;
  return detection::ReIdBoundingBox(detection::BoundingBox::around(centerX, centerY, width, height, 1.0f));
}

cv::Mat KalmanBoxTracker::convertToInternalState(const detection::BoundingBox& box, bool initial) {
  const float width = box.xMax() - box.xMin();
  const float height = box.yMax() - box.yMin();
  float ratio = width / height;
  if (ratio < 0.01f) ratio = 0.01f;
  if (ratio > 100.0f) ratio = 100.0f;
  cv::Mat state = cv::Mat::zeros(initial ? kStates : kMeasurements, 1, CV_32F);
  state.at<float>(0) = (box.xMin() + box.xMax()) / 2;
  state.at<float>(1) = (box.yMin() + box.yMax()) / 2;
  state.at<float>(2) = width * height;
  state.at<float>(3) = ratio;
  return state;
}

void KalmanBoxTracker::draw(cv::Mat& image) const {
  const detection::BoundingBox box = getCurrentMeasurement();
  const cv::Scalar& colour = confirmed_ ? kTrackColours[id_ % 10] : kUnconfirmedColour;
  box.draw(image, colour, true);

  const int x = core::truncateToInt(box.centerX() * static_cast<float>(image.cols));
  const int y = core::truncateToInt(box.centerY() * static_cast<float>(image.rows));
  cv::rectangle(image, cv::Point(x - 20, y - 40), cv::Point(x + 140, y + 50), kLabelBackground, cv::FILLED);
  const std::string idText = "id=" + std::to_string(id_) + (confirmed_ ? " !" : " ?");
  const std::string ageText = "age=" + std::to_string(age_) + " t=" + std::to_string(timeSinceUpdate_);
  cv::putText(image, idText, {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6, kLabelColour, 2);
  cv::putText(image, ageText, {x, y + 42}, cv::FONT_HERSHEY_SIMPLEX, 0.6, kLabelColour, 2);
}

}  // namespace tavo::tracking::sort
