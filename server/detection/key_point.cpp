/*
 * Draws a key point and gives it equality, a hash and a text, the last three built from x, y and
 * score alike.
 */
#include "detection/key_point.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"

namespace tavo::detection {

void KeyPoint::draw(cv::Mat& image) const {
  draw(image, Palette::RED, 5);
}

void KeyPoint::draw(cv::Mat& image, const cv::Scalar& colour, int radius) const {
  // Normalised coordinates scale with the image, so x = 0.5 lands on column 320 of a 640 wide
  // image, any fraction cut off.
  const cv::Point centre(core::truncateToInt(x_ * static_cast<float>(image.cols)),
                         core::truncateToInt(y_ * static_cast<float>(image.rows)));
  cv::circle(image, centre, radius, colour, cv::FILLED, cv::LINE_8);
}

bool KeyPoint::operator==(const KeyPoint& other) const {
  return core::sameValue(x_, other.x_) && core::sameValue(y_, other.y_) && core::sameValue(score_, other.score_);
}

std::int32_t KeyPoint::hashCode() const {
  // Must not cover a field that operator== leaves out, or equal points could hash differently.
  return core::hashCombine(core::hashCombine(core::hashFloat(x_), core::hashFloat(y_)), core::hashFloat(score_));
}

std::string KeyPoint::toString() const {
  return "KeyPoint{" + core::formatFloat(x_) + ", " + core::formatFloat(y_) + ", score=" + core::formatFloat(score_) +
         "}";
}

}  // namespace tavo::detection
