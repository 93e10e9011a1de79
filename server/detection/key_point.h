#pragma once

#include <cstdint>
#include <opencv2/core/types.hpp>
#include <ostream>
#include <string>

#include "detection/drawable.h"

namespace tavo::detection {

// One detected point (a body joint, a horse key point) or a derived one (a tracking point, a head centre), in
// normalised frame coordinates with its score. Immutable.
class KeyPoint final : public Drawable {
 public:
  KeyPoint(float x, float y, float score) : x_(x), y_(y), score_(score) {}

  float x() const { return x_; }
  float y() const { return y_; }
  float score() const { return score_; }

  // The mean of x, y and score.
  static KeyPoint average(const KeyPoint& a, const KeyPoint& b);
  // Distance in the plane, score ignored: float differences, their squares summed and rooted as doubles.
  static float distance(const KeyPoint& a, const KeyPoint& b);

  // A filled dot, red, radius 5 pixels.
  void draw(cv::Mat& image) const override;
  void draw(cv::Mat& image, const cv::Scalar& colour, int radius) const;

  // Components compare by canonical bit pattern: NaN equals NaN, 0.0 differs from -0.0.
  bool operator==(const KeyPoint& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "KeyPoint{0.5, 0.25, score=0.9}"

 private:
  float x_;
  float y_;
  float score_;
};

inline std::ostream& operator<<(std::ostream& out, const KeyPoint& point) {
  return out << point.toString();
}

}  // namespace tavo::detection
