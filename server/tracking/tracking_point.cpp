/*
 * Draws, compares, hashes and prints a tracked point. Equality and hash both start from the
 * geometry::Point base and add the velocity and the initialised flag, so a new field has to enter
 * both to keep equal points on equal hashes.
 */
#include "tracking/tracking_point.h"

#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"

namespace tavo::tracking {

void TrackingPoint::draw(cv::Mat& image) const {
  draw(image, detection::Palette::RED);
}

void TrackingPoint::draw(cv::Mat& image, const cv::Scalar& colour) const {
  // OpenCV takes whole pixels; the position is truncated like every other drawn point.
  const cv::Point centre(core::truncateToInt(getX() * image.cols), core::truncateToInt(getY() * image.rows));
  // The centre scales with the image, the radius does not: (0.5, 0.25) on 100 x 100 pixels is
  // drawn around column 50, row 25.
  cv::circle(image, centre, 5, colour, cv::FILLED);
}

bool TrackingPoint::equals(const geometry::Point& other) const {
  // The cast checks nothing, so `other` must already be known to be a TrackingPoint.
  const auto& point = static_cast<const TrackingPoint&>(other);
  return Point::equals(other) && core::sameValue(velocityX_, point.velocityX_) &&
         core::sameValue(velocityY_, point.velocityY_) && initialized_ == point.initialized_;
}

std::int32_t TrackingPoint::hashCode() const {
  std::int32_t hash = Point::hashCode();
  hash = core::hashCombine(hash, core::hashDouble(velocityX_));
  hash = core::hashCombine(hash, core::hashDouble(velocityY_));
  return core::hashCombine(hash, core::hashBool(initialized_));
}

std::string TrackingPoint::toString() const {
  return core::RecordText("TrackingPoint", '{', '}')
      .add("velocityX", velocityX_)
      .add("velocityY", velocityY_)
      .add("initialized", initialized_)
      .add("x", getX())
      .add("y", getY())
      .str();
}

}  // namespace tavo::tracking
