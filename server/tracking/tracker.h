#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "detection/drawable.h"
#include "detection/trackable.h"
#include "geometry/border_limits.h"
#include "ptz/ptz_state.h"
#include "records/tracking_mode.h"

namespace tavo::tracking {

// The common base of a device's person and horse trackers: the tracking mode, the detection limits that drop
// detections outside an area of the camera's pan and tilt range, and the operator's deselection. The detector
// component sets these from its settings thread while frames are tracked, so each is read and replaced whole,
// atomically; a change takes effect from the next filtered frame.
class Tracker : public detection::Drawable {
 public:
  ~Tracker() override = default;

  virtual void setTargetById(std::int32_t id) = 0;

  records::TrackingMode getTrackingMode() const { return trackingMode_.load(); }
  void setTrackingMode(records::TrackingMode mode) { trackingMode_.store(mode); }

  // Limits equal to the full range (right and top 2 pi, left and bottom -2 pi) are stored as none.
  void setDetectionLimits(const std::optional<geometry::BorderLimits>& limits);
  std::optional<geometry::BorderLimits> getDetectionLimits() const;

  bool wasManuallyDeselected() const { return manuallyDeselected_.load(); }
  void setWasManuallyDeselected(bool deselected) { manuallyDeselected_.store(deselected); }

  // The detections whose trackable point the camera sees inside the limits, bounds included, in input order; a
  // NaN coordinate drops a detection. Without limits, without a state, or while the camera has reported no
  // position, every detection stays.
  template <typename Detection>
  std::vector<Detection> filterDetectionLimits(const ptz::PTZState* state,
                                               const std::vector<Detection>& detections) const {
    const DetectionLimitsCheck check = detectionLimitsCheck(state);
    if (check.keepsAll()) return detections;
    std::vector<Detection> kept;
    for (const Detection& detection : detections) {
      if (check.keeps(detection)) kept.push_back(detection);
    }
    return kept;
  }

  // The test filterDetectionLimits applies, with the limits and the camera's position read once, for a caller
  // that keeps the detections in place.
  class DetectionLimitsCheck {
   public:
    bool keepsAll() const { return limits_ == nullptr; }
    bool keeps(const detection::Trackable& detection) const {
      return limits_ == nullptr || isWithinLimits(*limits_, detection, position_, aspectRatio_);
    }

   private:
    friend class Tracker;
    std::shared_ptr<const geometry::BorderLimits> limits_;
    geometry::PTZPosition position_;
    double aspectRatio_ = 0.0;
  };
  DetectionLimitsCheck detectionLimitsCheck(const ptz::PTZState* state) const {
    DetectionLimitsCheck check;
    std::shared_ptr<const geometry::BorderLimits> limits = detectionLimits_.load();
    if (state == nullptr || limits == nullptr) return check;
    const std::optional<geometry::PTZPosition> position = state->getCurrentPosition();
    if (!position) return check;
    check.limits_ = std::move(limits);
    check.position_ = *position;
    check.aspectRatio_ = state->getFrameAspectRatio();
    return check;
  }

 private:
  static bool isWithinLimits(const geometry::BorderLimits& limits, const detection::Trackable& detection,
                             const geometry::PTZPosition& position, double aspectRatio);

  std::atomic<records::TrackingMode> trackingMode_{records::TrackingMode::ALL};
  std::atomic<std::shared_ptr<const geometry::BorderLimits>> detectionLimits_;
  std::atomic<bool> manuallyDeselected_{false};
};

}  // namespace tavo::tracking
