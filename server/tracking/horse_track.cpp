#include "tracking/horse_track.h"

#include <opencv2/imgproc.hpp>
#include <typeinfo>

#include "core/int_conversion.h"
#include "geometry/angle.h"
#include "geometry/math_utils.h"

namespace tavo::tracking {

namespace {

constexpr double kCameraAspectRatio = 16.0 / 9.0;
const cv::Scalar kTargetColour(0, 255, 255, 255);
const cv::Scalar kHorseColour(47, 139, 85, 255);

}  // namespace

void HorseTrack::update(const detection::Trackable* detection, std::int64_t nanos, bool matched) {
  if (detection == nullptr) {
    box_.markNotSeen(nanos);
    return;
  }
  const auto* pose = dynamic_cast<const detection::horse::HorseAndRiderPose*>(detection);
  if (pose == nullptr) {
    logger_.warn("Unexpected trackable type for HorseTrack: %s", typeid(*detection).name());
    return;
  }
  const auto box = matched ? pose->trackableBoxForMatchedTracker() : pose->trackableBox();
  if (box) {
    box_.update(box->xMin(), box->xMax(), box->yMin(), box->yMax(), box->score());
  } else {
    box_.markNotSeen(nanos);
  }
  if (const auto point = pose->getTrackablePoint()) point_.update(point->x(), point->y());
  using detection::horse::KeyPointLocation;
  if (pose->getKeyPoint(KeyPointLocation::HEAD_TOP) && pose->getKeyPoint(KeyPointLocation::BACK_LEGS)) {
    headDirection_.update(headDirectionFromHorse(*pose));
  }
}

void HorseTrack::updatePtzPosition(const ptz::PTZState* state, std::int64_t nanos) {
  const std::optional<geometry::PTZPosition> camera = state ? state->getCurrentPosition() : std::nullopt;
  if (!camera || box_.notSeenSince() != -1) {
    slidingPtzPosition_.update(std::nullopt);
    slidingPtzMovement_.update(nanos, std::nullopt);
    lastAbsolutePosition_.reset();
    lastAbsoluteTime_ = -1;
    return;
  }
  // A fixed 16:9 view: the horse's bearing, not the frame shape the limits filter uses.
  const geometry::PTZPosition absolute = geometry::MathUtils::framePointToAbsolute(
      geometry::Point(point_.getX(), point_.getY()), *camera, kCameraAspectRatio);
  slidingPtzPosition_.update(absolute);
  if (lastAbsolutePosition_ && lastAbsoluteTime_ >= 0 && nanos > lastAbsoluteTime_) {
    const double seconds = static_cast<double>(nanos - lastAbsoluteTime_) / 1e9;
    const double panDelta = geometry::wrapAngle(absolute.pan() - lastAbsolutePosition_->pan());
    const double tiltDelta = geometry::wrapAngle(absolute.tilt() - lastAbsolutePosition_->tilt());
    slidingPtzMovement_.update(nanos, ptz::PTZMovement(panDelta / seconds, tiltDelta / seconds,
                                                       -(absolute.fov() - lastAbsolutePosition_->fov()) / seconds));
  } else {
    slidingPtzMovement_.update(nanos, std::nullopt);
  }
  lastAbsolutePosition_ = absolute;
  lastAbsoluteTime_ = nanos;
}

void HorseTrack::draw(cv::Mat& image) const {
  const cv::Scalar& colour = isTarget() ? kTargetColour : kHorseColour;
  box_.draw(image, colour, false);
  point_.draw(image, colour);
  const int x = core::truncateToInt(point_.getX() * image.cols + 8);
  const int y = core::truncateToInt(point_.getY() * image.rows);
  cv::putText(image, std::to_string(id_) + " horse", {x, y + 8}, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 2);
  cv::putText(image, tracking::toString(headDirection()), {x, y + 32}, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 2);
}

std::string HorseTrack::toString() const {
  return "HorseTrack{id=" + std::to_string(id_) + ", box=" + box_.toString() + ", point=" + point_.toString() + "}";
}

}  // namespace tavo::tracking
