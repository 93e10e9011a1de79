#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/tuple.h"

namespace tavo::core {

// Searches and checks on sorted tables of doubles, shared by the interpolation tables of every camera model.
struct ArrayUtils {
  using IndexPair = Tuple<std::int32_t, std::int32_t>;

  // 1 strictly increasing, -1 strictly decreasing, 0 otherwise (fewer than two elements, equal neighbours, a
  // change of direction). Neighbours compare in the total order: -0.0 below 0.0, NaN above every number.
  static std::int32_t checkMonotony(std::span<const double> values);

  static std::vector<double> reverse(std::span<const double> values);

  // The pair of neighbouring indices (lo, hi) that brackets `value` in a sequence of `length` elements sorted as
  // `increasing` says; a value beyond either end gives that end's index twice. `valueAt(i)` reads element i.
  // Throws std::invalid_argument for an empty sequence.
  template <typename ValueAt>
  static IndexPair binarySearchClosestTuple(double value, std::int32_t length, bool increasing, ValueAt valueAt);

  static IndexPair binarySearchClosestTuple(double value, std::span<const double> values, bool increasing);

  // Index of the element nearest to `value` in an increasing array; a tie goes to the later element.
  static std::int32_t binarySearchClosest(double value, std::span<const double> values);
};

template <typename ValueAt>
ArrayUtils::IndexPair ArrayUtils::binarySearchClosestTuple(double value, std::int32_t length, bool increasing,
                                                           ValueAt valueAt) {
  if (length < 1) throw std::invalid_argument("Array must not be empty.");
  // An element lies "before" the value when it comes earlier in the sequence's order.
  auto before = [&](double element) { return increasing ? element < value : element > value; };
  auto beyond = [&](double element) { return increasing ? element > value : element < value; };
  if (beyond(valueAt(0))) return {0, 0};
  if (before(valueAt(length - 1))) return {length - 1, length - 1};
  std::int32_t mid = (length - 1) / 2;
  std::int32_t lo = 0;
  std::int32_t hi = mid;
  if (before(valueAt(mid))) {
    lo = mid;
    hi = length - 1;
  }
  while (lo < hi - 1) {
    mid = lo + (hi - lo) / 2;
    if (before(valueAt(mid))) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {lo, hi};
}

}  // namespace tavo::core
