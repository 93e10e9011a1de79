#pragma once

#include <span>
#include <vector>

#include "core/bijunction.h"

namespace tavo::core {

// A piecewise-linear table between two strictly monotonic arrays, read forwards (x to y) and backwards (y to x)
// and clamped to the table's ends. Every camera model's raw-value calibration is one.
class LinearInterpolator : public Bijunction {
 public:
  // Copies both arrays. Throws std::invalid_argument when their lengths differ or either is not strictly
  // increasing or decreasing (so at least two points are needed).
  LinearInterpolator(std::span<const double> x, std::span<const double> y);

  // Bijunction
  double forward(double value) const override;
  double inverse(double value) const override;

  const std::vector<double>& x() const { return x_; }
  const std::vector<double>& y() const { return y_; }

 private:
  static double project(double value, const std::vector<double>& from, bool fromIncreasing,
                        const std::vector<double>& to);

  std::vector<double> x_;
  std::vector<double> y_;
  bool xIncreasing_ = false;
  bool yIncreasing_ = false;
};

}  // namespace tavo::core
