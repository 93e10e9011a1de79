/*
 * Converts boxes to the filter's centre, area and ratio form and back, so that a track can be
 * extrapolated and corrected there. In a step predict() runs first and update() follows only when
 * a detection was matched. Both leave their result in the filter, which getCurrentMeasurement()
 * and draw() read without changing it.
 */
#include "tracking/sort/kalman_box_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "core/int_conversion.h"

namespace tavo::tracking::sort {
namespace {

// The colour of a confirmed track, by id modulo 10.
const std::array<cv::Scalar, 10> kTrackColours = {
    cv::Scalar(53, 57, 229, 255),   cv::Scalar(147, 53, 40, 255), cv::Scalar(47, 139, 85, 255),
    cv::Scalar(0, 255, 255, 255),   cv::Scalar(0, 165, 255, 255), cv::Scalar(0, 0, 0, 255),
    cv::Scalar(255, 0, 255, 255),   cv::Scalar(0, 128, 0, 255),   cv::Scalar(255, 255, 255, 255),
    cv::Scalar(231, 231, 231, 255),
};
// Equal to the last palette entry, so a confirmed track with id 9 or 19 has this colour too; the
// "!" or "?" in its label tells them apart.
const cv::Scalar kUnconfirmedColour(231, 231, 231, 255);
const cv::Scalar kLabelBackground(255, 255, 255, 127.5);
const cv::Scalar kLabelColour(0, 0, 0, 255);

}  // namespace

KalmanBoxTracker::KalmanBoxTracker(std::int32_t id, const detection::BoundingBox& box)
    : id_(id), filter_(initialState(box)) {}

detection::ReIdBoundingBox KalmanBoxTracker::predict() {
  const BoxKalmanFilter::State& state = filter_.predict();
  ++age_;
  // Three steps without a match leave 3 here; a match in the third leaves 0, since update() comes
  // after.
  ++timeSinceUpdate_;
  return convertFromInternalState(state);
}

void KalmanBoxTracker::update(const detection::BoundingBox& detection) {
  timeSinceUpdate_ = 0;
  ++hits_;
  filter_.correct(convertToInternalState(detection));
}

detection::ReIdBoundingBox KalmanBoxTracker::getCurrentMeasurement() const {
  return convertFromInternalState(filter_.state());
}

detection::ReIdBoundingBox KalmanBoxTracker::convertFromInternalState(const BoxKalmanFilter::State& state) {
  const float centerX = state[0];
  const float centerY = state[1];
  float area = state[2];
  float ratio = state[3];
  // Each is clamped on its own, before the product: area -0.04 and ratio -1 would otherwise
  // multiply to 0.04 and give a plausible width of 0.2 with a height of -0.2.
  if (area < 0) area = 0;
  if (ratio < 0) ratio = 0;
  // Area times ratio is (w * h) * (w / h), the width squared: area 0.08 and ratio 0.5 give width
  // 0.2, then height 0.08 / 0.2 = 0.4.
  const auto width = static_cast<float>(std::sqrt(static_cast<double>(area * ratio)));
  const float height = area / width;
  return detection::ReIdBoundingBox(detection::BoundingBox::around(centerX, centerY, width, height, 1.0f));
}

BoxKalmanFilter::Measurement KalmanBoxTracker::convertToInternalState(const detection::BoundingBox& box) {
  const float width = box.xMax() - box.xMin();
  const float height = box.yMax() - box.yMin();
  float ratio = width / height;
  // The area is not adjusted with the ratio, so an extreme box comes back in another shape: 1 by
  // 0.005 has ratio 200, is stored as 100 and returns as about 0.707 by 0.00707.
  if (ratio < 0.01f) ratio = 0.01f;
  if (ratio > 100.0f) ratio = 100.0f;
  return {(box.xMin() + box.xMax()) / 2, (box.yMin() + box.yMax()) / 2, width * height, ratio};
}

BoxKalmanFilter::State KalmanBoxTracker::initialState(const detection::BoundingBox& box) {
  const BoxKalmanFilter::Measurement measured = convertToInternalState(box);
  return {measured[0], measured[1], measured[2], measured[3], 0.0f, 0.0f, 0.0f};
}

void KalmanBoxTracker::draw(cv::Mat& image) const {
  const detection::BoundingBox box = getCurrentMeasurement();
  const cv::Scalar& colour = confirmed_ ? kTrackColours[id_ % 10] : kUnconfirmedColour;
  box.draw(image, colour, true);

  // Box coordinates are fractions of the image: centre (0.5, 0.5) on 640 by 480 gives (320, 240),
  // a label from (300, 200) to (460, 290) and text baselines at 240 and 282.
  const int x = core::truncateToInt(box.centerX() * static_cast<float>(image.cols));
  const int y = core::truncateToInt(box.centerY() * static_cast<float>(image.rows));
  cv::rectangle(image, cv::Point(x - 20, y - 40), cv::Point(x + 140, y + 50), kLabelBackground, cv::FILLED);
  const std::string idText = "id=" + std::to_string(id_) + (confirmed_ ? " !" : " ?");
  const std::string ageText = "age=" + std::to_string(age_) + " t=" + std::to_string(timeSinceUpdate_);
  cv::putText(image, idText, {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6, kLabelColour, 2);
  cv::putText(image, ageText, {x, y + 42}, cv::FONT_HERSHEY_SIMPLEX, 0.6, kLabelColour, 2);
}

}  // namespace tavo::tracking::sort
