/*
 * Helpers for ordered arrays of doubles; the closest-value search narrows the array to a pair of
 * neighbouring indices and then picks the nearer one.
 */
#include "core/array_utils.h"

#include <algorithm>
#include <cmath>

#include "core/value_hash.h"

namespace tavo::core {

// The first pair sets the direction and each later pair must match it, so {1, 2, 2} gives 0, as do
// arrays of fewer than two values.
std::int32_t ArrayUtils::checkMonotony(std::span<const double> values) {
  if (values.size() < 2) return 0;
  const int direction = compareValues(values[1], values[0]);
  if (direction == 0) return 0;
  for (std::size_t i = 2; i < values.size(); ++i) {
    if (compareValues(values[i], values[i - 1]) != direction) return 0;
  }
  return direction;
}

std::vector<double> ArrayUtils::reverse(std::span<const double> values) {
  return std::vector<double>(values.rbegin(), values.rend());
}

ArrayUtils::IndexPair ArrayUtils::binarySearchClosestTuple(double value, std::span<const double> values,
                                                           bool increasing) {
  return binarySearchClosestTuple(value, static_cast<std::int32_t>(values.size()), increasing,
                                  [&values](std::int32_t i) { return values[static_cast<std::size_t>(i)]; });
}

// Expects ascending values. A tie goes to the upper index: 1.5 in {1, 2} is 0.5 from both and
// gives 1.
std::int32_t ArrayUtils::binarySearchClosest(double value, std::span<const double> values) {
  IndexPair pair = binarySearchClosestTuple(value, values, true);
  const std::int32_t lo = pair.first();
  const std::int32_t hi = pair.second();
  if (lo == hi) return lo;
  const double hiDistance = std::abs(values[static_cast<std::size_t>(hi)] - value);
  const double loDistance = std::abs(values[static_cast<std::size_t>(lo)] - value);
  return hiDistance > loDistance ? lo : hi;
}

}  // namespace tavo::core
