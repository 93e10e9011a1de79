#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <string>

#include "detection/drawable.h"
#include "geometry/point.h"

namespace tavo::tracking {

// A tracked point in normalised frame coordinates with a smoothed velocity: its displacement per update (per
// frame of the owner, not per second). The point itself follows its measurements unfiltered. Not synchronised.
class TrackingPoint final : public geometry::Point, public detection::Drawable {
 public:
  // Empty: at (0, 0), not initialised, so the first update sets no velocity.
  TrackingPoint() = default;
  // At (x, y), initialised, velocity 0.
  TrackingPoint(double x, double y) : Point(x, y), initialized_(true) {}

  void update(const geometry::Point& point) { update(point.getX(), point.getY()); }
  // Inline: a tracked person moves up to five of them in every frame.
  void update(double x, double y) {
    if (initialized_) {
      velocityX_ += kVelocityFactor * ((x - getX()) - velocityX_);
      velocityY_ += kVelocityFactor * ((y - getY()) - velocityY_);
    } else {
      initialized_ = true;
    }
    setX(x);
    setY(y);
  }

  geometry::Point getVelocity() const { return {velocityX_, velocityY_}; }
  double getVelocityX() const { return velocityX_; }
  double getVelocityY() const { return velocityY_; }
  bool initialized() const { return initialized_; }

  // A filled dot of radius 5 pixels, red by default.
  void draw(cv::Mat& image) const override;
  void draw(cv::Mat& image, const cv::Scalar& colour) const;

  std::int32_t hashCode() const override;
  // "TrackingPoint{velocityX=0.0, velocityY=0.0, initialized=true, x=0.5, y=0.5}"
  std::string toString() const override;

 protected:
  bool equals(const geometry::Point& other) const override;

 private:
  // The single-precision 0.2 widened, as every owner's velocity has always been smoothed.
  static constexpr double kVelocityFactor = static_cast<double>(0.2f);

  double velocityX_ = 0.0;
  double velocityY_ = 0.0;
  bool initialized_ = false;
};

}  // namespace tavo::tracking
