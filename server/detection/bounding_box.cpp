/*
 * Implements the geometry, drawing, comparison and text form of normalised boxes. Overlap and IoU
 * work on the raw edges, even beyond the frame; clamping happens only in toCVRect, on which the
 * drawn outline and label are based. NaN is carried through the overlap arithmetic instead of
 * being lost in a comparison. Equality, hash and text cover the same five fields.
 */
#include "detection/bounding_box.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"
#include "detection/rectangle.h"

namespace tavo::detection {
namespace {

// NaN stays NaN and rounds to 0 later.
float clampUnit(float value) {
  return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Minimum and maximum that propagate NaN, so a box with a NaN edge has a NaN overlap and IoU.
float minOf(float a, float b) {
  // A plain std::min(0.5f, NaN) would give 0.5 but NaN with the arguments swapped, so the result
  // would depend on their order.
  if (std::isnan(a) || std::isnan(b)) return std::nanf("");
  return std::min(a, b);
}
float maxOf(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::nanf("");
  return std::max(a, b);
}

}  // namespace

BoundingBox BoundingBox::around(float x, float y, float width, float height, float score) {
  // The check's call only for a size it refuses: every pose's head and trackable box come through here.
  if (width < 0 || height < 0) requireNonNegativeDimensions(width, height);
  // A width of 0.2 around x = 0.5 gives the edges 0.4 and 0.6.
  return {x - width / 2, x + width / 2, y - height / 2, y + height / 2, score};
}

void BoundingBox::requireNonNegativeDimensions(float width, float height) {
  if (width < 0) throw std::invalid_argument("Width must not be negative");
  if (height < 0) throw std::invalid_argument("Height must not be negative");
}

BoundingBox BoundingBox::containing(std::span<const KeyPoint> keyPoints, float score) {
  const Rectangle r = Rectangle::containing(keyPoints);
  return {r.xMin(), r.xMax(), r.yMin(), r.yMax(), score};
}

BoundingBox BoundingBox::containing(std::span<const KeyPoint> keyPoints) {
  const Rectangle r = Rectangle::containing(keyPoints);
  // The score is an area here, not a confidence; a single key point gives 0.
  return {r.xMin(), r.xMax(), r.yMin(), r.yMax(), (r.xMax() - r.xMin()) * (r.yMax() - r.yMin())};
}

cv::Rect BoundingBox::toCVRect(int imageWidth, int imageHeight) const {
  const auto w = static_cast<float>(imageWidth);
  const auto h = static_cast<float>(imageHeight);
  const float left = clampUnit(xMin_);
  const float top = clampUnit(yMin_);
  const int x = core::roundToInt(left * w);
  const int y = core::roundToInt(top * h);
  // The width counts from the clamped left edge, so the part outside is cut off, not shifted in.
  // At 100 pixels, -0.1 to 0.3 gives x 0 and width 30, and 0.9 to 1.2 gives x 90 and width 10. An
  // inverted box gets width 0. The inner max keeps the upper bound of clamp from dropping below
  // its lower one.
  const int width = std::clamp(core::roundToInt((xMax_ - left) * w), 0, std::max(0, imageWidth - x));
  const int height = std::clamp(core::roundToInt((yMax_ - top) * h), 0, std::max(0, imageHeight - y));
  return {x, y, width, height};
}

float BoundingBox::intersection(const BoundingBox& other) const {
  // Each side is cut to 0 before multiplying; otherwise boxes apart in both directions would turn
  // two negative lengths into a positive area.
  const float overlapWidth = maxOf(0.0f, minOf(xMax_, other.xMax_) - maxOf(xMin_, other.xMin_));
  const float overlapHeight = maxOf(0.0f, minOf(yMax_, other.yMax_) - maxOf(yMin_, other.yMin_));
  return overlapWidth * overlapHeight;
}

float BoundingBox::iou(const BoundingBox& other) const {
  const float overlap = intersection(other);
  // NaN fails this comparison and reaches the division, so it shows in the result. Two boxes of
  // area 0.2 that share 0.1 give 0.1 / 0.3, about 0.33.
  if (overlap == 0.0f) return 0.0f;
  return overlap / (area() + other.area() - overlap);
}

bool BoundingBox::isFinite() const {
  return std::isfinite(xMin_) && std::isfinite(xMax_) && std::isfinite(yMin_) && std::isfinite(yMax_) &&
         std::isfinite(score_);
}

BoundingBox BoundingBox::scaled(float scaleX, float scaleY) const {
  // The size check sees the product, so an inverted box throws for a positive factor too. Scaling
  // 0.4 to 0.6 by 2 gives 0.3 to 0.7.
  return around(centerX(), centerY(), scaleX * width(), scaleY * height(), score_);
}

void BoundingBox::draw(cv::Mat& image) const {
  draw(image, Palette::RED, false);
}

void BoundingBox::draw(cv::Mat& image, const cv::Scalar& colour, bool drawCentre) const {
  const cv::Rect rect = toCVRect(image.cols, image.rows);
  cv::rectangle(image, rect, colour, 2, cv::LINE_8, 0);
  if (drawCentre) {
    // Taken from the unclamped edges, so for a box reaching beyond the frame the dot is not the
    // middle of the drawn outline.
    const cv::Point centre(core::truncateToInt(centerX() * static_cast<float>(image.cols)),
                           core::truncateToInt(centerY() * static_cast<float>(image.rows)));
    cv::circle(image, centre, 5, colour, cv::FILLED);
  }
  // A score of 0.754 reads "75%"; the score is not limited, so 1.2 reads "120%".
  const std::string label = std::to_string(core::roundToInt(score_ * 100.0f)) + "%";
  // OpenCV places text by its bottom left corner, so the 15 pixels put the label below the top
  // edge.
  cv::putText(image, label, {rect.x + 2, rect.y + 15}, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 1);
}

bool BoundingBox::operator==(const BoundingBox& other) const {
  // The dynamic types are compared first, so an override of equals can rely on the other box
  // having its own type.
  return typeid(*this) == typeid(other) && equals(other);
}

bool BoundingBox::equals(const BoundingBox& other) const {
  return core::sameValue(xMin_, other.xMin_) && core::sameValue(xMax_, other.xMax_) &&
         core::sameValue(yMin_, other.yMin_) && core::sameValue(yMax_, other.yMax_) &&
         core::sameValue(score_, other.score_);
}

std::int32_t BoundingBox::hashCode() const {
  // A field hashed here but not compared in equals would let equal boxes have different hashes.
  std::int32_t hash = core::hashFloat(xMin_);
  hash = core::hashCombine(hash, core::hashFloat(xMax_));
  hash = core::hashCombine(hash, core::hashFloat(yMin_));
  hash = core::hashCombine(hash, core::hashFloat(yMax_));
  return core::hashCombine(hash, core::hashFloat(score_));
}

std::string BoundingBox::toString() const {
  return core::RecordText("BoundingBox", '{', '}')
      .add("xMin", xMin_)
      .add("xMax", xMax_)
      .add("yMin", yMin_)
      .add("yMax", yMax_)
      .add("score", score_)
      .str();
}

}  // namespace tavo::detection
