#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>

#include "detection/bounding_box.h"
#include "detection/drawable.h"
#include "detection/reid_bounding_box.h"
#include "tracking/sort/box_kalman_filter.h"

namespace tavo::tracking::sort {

// One SORT track: a Kalman filter over a box's centre, area and aspect ratio with the rates of centre and area,
// in single precision. The box tracker predicts it once per step and corrects it with the detection matched to
// it; its boxes come back as ReIdBoundingBox so that the tracker recognises them. Not synchronised.
class KalmanBoxTracker final : public detection::Drawable {
 public:
  // Opens the track at `box`, rates 0; `hits` 0, since the opening detection is no confirmation.
  KalmanBoxTracker(std::int32_t id, const detection::BoundingBox& box);

  // One step ahead: ages the track and answers where its box should be now (score 1).
  detection::ReIdBoundingBox predict();
  // Corrects the filter with the detection matched in this step.
  void update(const detection::BoundingBox& detection);
  // The box of the filter's latest state: the correction, or the prediction when none followed it.
  detection::ReIdBoundingBox getCurrentMeasurement() const;

  std::int32_t id() const { return id_; }
  std::int32_t timeSinceUpdate() const { return timeSinceUpdate_; }
  std::int32_t hits() const { return hits_; }
  std::int32_t age() const { return age_; }
  bool confirmed() const { return confirmed_; }
  void setConfirmed(bool confirmed) { confirmed_ = confirmed; }

  // The box in its palette colour once confirmed (grey before), with id, age and time since the last match.
  void draw(cv::Mat& image) const override;

  // Filter state (cx, cy, s, r, ...) to a box centred on (cx, cy); a negative area or ratio counts as 0, which
  // gives a box that is not finite.
  static detection::ReIdBoundingBox convertFromInternalState(const BoxKalmanFilter::State& state);
  // A box to the measurement (cx, cy, s, r), the ratio clamped into [0.01, 100].
  static BoxKalmanFilter::Measurement convertToInternalState(const detection::BoundingBox& box);
  // The same four values as the state a track opens with, its rates 0.
  static BoxKalmanFilter::State initialState(const detection::BoundingBox& box);

 private:
  std::int32_t id_;
  std::int32_t timeSinceUpdate_ = 0;
  std::int32_t hits_ = 0;
  std::int32_t age_ = 0;
  bool confirmed_ = false;
  BoxKalmanFilter filter_;
};

}  // namespace tavo::tracking::sort
