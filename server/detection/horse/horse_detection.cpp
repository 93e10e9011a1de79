#include "detection/horse/horse_detection.h"

#include <fmt/format.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "detection/palette.h"

namespace tavo::detection::horse {

HorseDetectionClass horseDetectionClassFromId(int id) {
  if (id < 0 || id >= kHorseDetectionClassCount) {
    throw std::out_of_range("no horse detection class with id " + std::to_string(id));
  }
  return static_cast<HorseDetectionClass>(id);
}

std::string_view nameOf(HorseDetectionClass clazz) {
  return core::enumName(clazz, "UNKNOWN");
}

cv::Scalar colourOf(HorseDetectionClass clazz) {
  switch (clazz) {
    case HorseDetectionClass::HORSE:
      return {47, 139, 85};
    case HorseDetectionClass::HORSE_RIDER:
      return {0, 165, 255};
    case HorseDetectionClass::JUMPING_DEFENSE:
      return {255, 0, 255};
  }
  return {255, 255, 255};
}

std::string HorseDetection::label() const {
  return fmt::format("{} {:.2f}", nameOf(clazz_), score());
}

void HorseDetection::draw(cv::Mat& image) const {
  box_.draw(image, colourOf(clazz_), false);
  const cv::Rect rect = box_.toCVRect(image.cols, image.rows);
  cv::putText(image, label(), {rect.x, rect.y}, cv::FONT_HERSHEY_PLAIN, 1.2, {255, 255, 255}, 2);
  if (!keypoints_) return;
  for (const KeyPoint& point : *keypoints_) {
    if (std::isfinite(point.x()) && std::isfinite(point.y())) point.draw(image, Palette::RED, 3);
  }
}

bool HorseDetection::operator==(const HorseDetection& other) const {
  return clazz_ == other.clazz_ && box_ == other.box_ && keypoints_ == other.keypoints_;
}

std::int32_t hashOfKeyPoints(const std::optional<std::vector<KeyPoint>>& points) {
  if (!points) return 0;
  std::int32_t hash = 1;
  for (const KeyPoint& point : *points) hash = core::hashCombine(hash, point.hashCode());
  return hash;
}

std::string textOfKeyPoints(const std::optional<std::vector<KeyPoint>>& points) {
  return points ? core::textOf(*points) : std::string("null");
}

std::int32_t HorseDetection::hashCode() const {
  std::int32_t hash = core::hashOf(clazz_);
  hash = core::hashCombine(hash, box_.hashCode());
  return core::hashCombine(hash, hashOfKeyPoints(keypoints_));
}

std::string HorseDetection::toString() const {
  return core::RecordText("HorseDetection")
      .add("clazz", nameOf(clazz_))
      .add("box", box_)
      .add("keypoints", textOfKeyPoints(keypoints_))
      .str();
}

}  // namespace tavo::detection::horse
