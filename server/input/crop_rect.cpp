/*
 * Validates a crop rectangle, fits it to a concrete matrix when a frame arrives, and converts it
 * to text, hash and JSON. Reading JSON ends in the constructor, so a rectangle from settings
 * passes the same checks as one made in code.
 */
#include "input/crop_rect.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "input/json_members.h"

namespace tavo::input {

CropRect::CropRect(int x, int y, int width, int height) : x_(x), y_(y), width_(width), height_(height) {
  if (x < 0 || y < 0) throw std::invalid_argument("x and y must not be negative");
  if (width < 1 || height < 1) throw std::invalid_argument("width and height must be positive");
}

cv::Mat CropRect::safeApply(const cv::Mat& matrix) const {
  // This check comes first because a start at or past an edge would leave a zero or negative size
  // below; an empty matrix takes this way out too.
  if (x_ >= matrix.cols || y_ >= matrix.rows) return matrix;
  // With x 600 and width 100 on 640 columns, min(100, 40) keeps 40.
  cv::Rect area(x_, y_, std::min(width_, matrix.cols - x_), std::min(height_, matrix.rows - y_));
  return matrix(area);
}

std::string CropRect::toString() const {
  return core::RecordText("CropRect").add("x", x_).add("y", y_).add("width", width_).add("height", height_).str();
}

std::int32_t CropRect::hashCode() const {
  std::int32_t hash = x_;
  hash = core::hashCombine(hash, y_);
  hash = core::hashCombine(hash, width_);
  return core::hashCombine(hash, height_);
}

void to_json(nlohmann::ordered_json& json, const CropRect& crop) {
  json = nlohmann::ordered_json{{"x", crop.x()}, {"y", crop.y()}, {"width", crop.width()}, {"height", crop.height()}};
}

CropRect cropRectFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("A crop must be a JSON object");
  auto member = [&json](const char* key) { return readIntMember(json, key, "The crop"); };
  return CropRect(member("x"), member("y"), member("width"), member("height"));
}

}  // namespace tavo::input
