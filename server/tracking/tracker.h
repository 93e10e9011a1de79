#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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
    const std::shared_ptr<const geometry::BorderLimits> limits = detectionLimits_.load();
    if (state == nullptr || limits == nullptr) return detections;
    const std::optional<geometry::PTZPosition> position = state->getCurrentPosition();
    if (!position) return detections;
    const double aspectRatio = state->getFrameAspectRatio();
    std::vector<Detection> kept;
    for (const Detection& detection : detections) {
      if (isWithinLimits(*limits, detection, *position, aspectRatio)) kept.push_back(detection);
    }
    return kept;
  }

 private:
  static bool isWithinLimits(const geometry::BorderLimits& limits, const detection::Trackable& detection,
                             const geometry::PTZPosition& position, double aspectRatio);

  std::atomic<records::TrackingMode> trackingMode_{records::TrackingMode::ALL};
  std::atomic<std::shared_ptr<const geometry::BorderLimits>> detectionLimits_;
  std::atomic<bool> manuallyDeselected_{false};
};

}  // namespace tavo::tracking
