#include "tracking/tracker.h"

#include <numbers>

#include "geometry/math_utils.h"
#include "geometry/point.h"

namespace tavo::tracking {
namespace {

constexpr double kFullTurns = 2 * std::numbers::pi;

}  // namespace

void Tracker::setDetectionLimits(const std::optional<geometry::BorderLimits>& limits) {
  const geometry::BorderLimits fullRange(kFullTurns, -kFullTurns, kFullTurns, -kFullTurns);
  if (!limits || *limits == fullRange) {
    detectionLimits_.store(nullptr);
  } else {
    detectionLimits_.store(std::make_shared<const geometry::BorderLimits>(*limits));
  }
}

std::optional<geometry::BorderLimits> Tracker::getDetectionLimits() const {
  const std::shared_ptr<const geometry::BorderLimits> limits = detectionLimits_.load();
  if (!limits) return std::nullopt;
  return *limits;
}

bool Tracker::isWithinLimits(const geometry::BorderLimits& limits, const detection::Trackable& detection,
                             const geometry::PTZPosition& position, double aspectRatio) {
  const std::optional<detection::KeyPoint> point = detection.getTrackablePoint();
  if (!point) return false;
  const geometry::PTZPosition absolute =
      geometry::MathUtils::framePointToAbsolute(geometry::Point(point->x(), point->y()), position, aspectRatio);
  return limits.isWithinLimits(absolute.pan(), absolute.tilt());
}

}  // namespace tavo::tracking
