/*
 * Interpolates linearly between two monotone tables, in either direction. The constructor copies
 * both and notes which way each runs; forward and inverse then share one projection with the
 * tables swapped.
 */
#include "core/linear_interpolator.h"

#include <stdexcept>

#include "core/array_utils.h"

namespace tavo::core {

LinearInterpolator::LinearInterpolator(std::span<const double> x, std::span<const double> y) {
  // An index found in one table is used in the other, so the lengths must agree.
  if (x.size() != y.size()) throw std::invalid_argument("x and y must have the same length.");
  x_.assign(x.begin(), x.end());
  y_.assign(y.begin(), y.end());
  const std::int32_t xMonotony = ArrayUtils::checkMonotony(x_);
  if (xMonotony == 0) throw std::invalid_argument("x must be monotonically increasing or decreasing.");
  // Zero was refused above; a result other than 1 is taken as decreasing.
  xIncreasing_ = xMonotony == 1;
  const std::int32_t yMonotony = ArrayUtils::checkMonotony(y_);
  if (yMonotony == 0) throw std::invalid_argument("y must be monotonically increasing or decreasing.");
  yIncreasing_ = yMonotony == 1;
}

double LinearInterpolator::forward(double value) const {
  return project(value, x_, xIncreasing_, y_);
}

double LinearInterpolator::inverse(double value) const {
  return project(value, y_, yIncreasing_, x_);
}

double LinearInterpolator::project(double value, const std::vector<double>& from, bool fromIncreasing,
                                   const std::vector<double>& to) {
  ArrayUtils::IndexPair pair = ArrayUtils::binarySearchClosestTuple(value, from, fromIncreasing);
  const auto lo = static_cast<std::size_t>(pair.first());
  const auto hi = static_cast<std::size_t>(pair.second());
  // Beyond either end the table holds its end value: no extrapolation.
  if (lo == hi) return to.at(lo);
  // With from 10, 20 and to 100, 300, the value 15 gives 100 + 200 / 10 * 5 = 200.
  return to.at(lo) + (to.at(hi) - to.at(lo)) / (from.at(hi) - from.at(lo)) * (value - from.at(lo));
}

}  // namespace tavo::core
