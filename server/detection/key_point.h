#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <opencv2/core/types.hpp>
#include <ostream>
#include <span>
#include <string>
#include <utility>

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
  static KeyPoint average(const KeyPoint& a, const KeyPoint& b) {
    return {(a.x_ + b.x_) / 2, (a.y_ + b.y_) / 2, (a.score_ + b.score_) / 2};
  }
  // Distance in the plane, score ignored: float differences, their squares summed and rooted as doubles.
  static float distance(const KeyPoint& a, const KeyPoint& b) {
    const double dx = a.x_ - b.x_;
    const double dy = a.y_ - b.y_;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
  }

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

// At most N key points gathered on the stack, for the boxes derived from a few points of every pose in every
// frame, where a vector would allocate each time.
template <std::size_t N>
class KeyPointList {
 public:
  void push_back(const KeyPoint& point) { points_[size_++] = point; }
  std::size_t size() const { return size_; }
  std::span<const KeyPoint> points() const { return {points_.data(), size_}; }

 private:
  template <std::size_t... I>
  static std::array<KeyPoint, N> blank(std::index_sequence<I...>) {
    return {((void)I, KeyPoint(0.0f, 0.0f, 0.0f))...};
  }

  std::array<KeyPoint, N> points_ = blank(std::make_index_sequence<N>());
  std::size_t size_ = 0;
};

}  // namespace tavo::detection
