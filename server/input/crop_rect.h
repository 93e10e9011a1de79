#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace cv {
class Mat;
}  // namespace cv

namespace tavo::input {

// The rectangle, in the source's pixels before any scaling, that an input component cuts out of every frame
// of its source. Part of the video input components' settings; immutable and checked when made.
class CropRect {
 public:
  // Throws std::invalid_argument "x and y must not be negative" or "width and height must be positive".
  CropRect(int x, int y, int width, int height);

  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The rectangle clamped to the matrix, as a view of its pixels; the matrix itself when the rectangle starts
  // at or beyond its right or bottom edge.
  cv::Mat safeApply(const cv::Mat& matrix) const;

  // "CropRect[x=1, y=2, width=3, height=4]".
  std::string toString() const;
  std::int32_t hashCode() const;

  bool operator==(const CropRect&) const = default;

 private:
  int x_;
  int y_;
  int width_;
  int height_;
};

// {"x": 1, "y": 2, "width": 3, "height": 4}; reading checks the rectangle as the constructor does.
void to_json(nlohmann::ordered_json& json, const CropRect& crop);
CropRect cropRectFromJson(const nlohmann::ordered_json& json);

}  // namespace tavo::input
