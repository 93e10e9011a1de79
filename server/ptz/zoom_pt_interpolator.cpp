/*
 * Looks up a zoom-dependent speed table in both directions. Both lookups pick the zoom segment
 * once, then run the same one-dimensional `project` over a row that is blended on demand, with the
 * two axes swapped for the inverse. The constructor checks the shape and the strict monotony that
 * the binary searches and the divisions rely on, so the lookups themselves check nothing.
 */
#include "ptz/zoom_pt_interpolator.h"

#include <stdexcept>
#include <string>

#include "core/array_utils.h"

namespace tavo::ptz {

namespace {

// Gives the direction by its sign; 0 means no strict order, which the searches cannot work with.
int monotony(std::span<const double> values, const char* message) {
  int direction = core::ArrayUtils::checkMonotony(values);
  if (direction == 0) throw std::invalid_argument(message);
  return direction;
}

// Linear between the two table points that bracket `value`, clamped to the ends.
template <typename Xs, typename Ys>
double project(double value, int length, bool increasing, Xs xs, Ys ys) {
  // The x values are reached through a function, so a blended row is computed only at the points
  // the search probes.
  auto pair = core::ArrayUtils::binarySearchClosestTuple(value, length, increasing, xs);
  int i = pair.first();
  int j = pair.second();
  // An equal pair stands for one point, as beyond an end of the table; the slope below would be 0
  // / 0 there.
  if (i == j) return ys(i);
  double yi = ys(i);
  // With points (10, 1.0) and (20, 3.0), a value of 15 gives 1.0 + 2.0 / 10 * 5 = 2.0.
  return yi + (ys(j) - yi) / (xs(j) - xs(i)) * (value - xs(i));
}

}  // namespace

ZoomPTInterpolator::ZoomPTInterpolator(std::span<const double> rawZooms, std::span<const double> rawValues,
                                       const std::vector<std::vector<double>>& curves) {
  if (rawZooms.size() < 2) throw std::invalid_argument("rawZooms must contain at least 2 values.");
  if (rawValues.size() < 2) throw std::invalid_argument("rawValues must contain at least 2 values.");
  if (curves.size() != rawZooms.size()) {
    throw std::invalid_argument("curves first dimension must match rawZooms length.");
  }
  rawZooms_.assign(rawZooms.begin(), rawZooms.end());
  rawValues_.assign(rawValues.begin(), rawValues.end());
  rawZoomsIncreasing_ = monotony(rawZooms_, "rawZooms must be monotonically increasing or decreasing.") > 0;
  rawValuesIncreasing_ = monotony(rawValues_, "rawValues must be monotonically increasing or decreasing.") > 0;
  int firstDirection = 0;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const auto& row = curves[i];
    if (row.size() != rawValues_.size()) {
      throw std::invalid_argument("each curve row length must match rawValues length. Curve row " + std::to_string(i) +
                                  " has length " + std::to_string(row.size()) + " but rawValues has length " +
                                  std::to_string(rawValues_.size()));
    }
    curves_.push_back(row);
    int direction = core::ArrayUtils::checkMonotony(row);
    if (direction == 0) {
      throw std::invalid_argument(
          "each curve row must be monotonically increasing or decreasing (violating row: " + std::to_string(i) + ")");
    }
    // Row 0 sets the direction for the rest. Rows that ran different ways could blend into a flat
    // one: {1, 2} and {2, 1} give {1.5, 1.5} halfway, which has no inverse.
    if (i == 0) firstDirection = direction;
    if (direction != firstDirection) {
      throw std::invalid_argument("all curve rows must have the same monotony direction.");
    }
  }
  curveValuesIncreasing_ = firstDirection > 0;
}

ZoomPTInterpolator::Segment ZoomPTInterpolator::findZoomSegment(double rawZoom) const {
  auto pair = core::ArrayUtils::binarySearchClosestTuple(rawZoom, rawZooms_, rawZoomsIncreasing_);
  return {pair.first(), pair.second()};
}

double ZoomPTInterpolator::curveValueAt(double rawZoom, Segment segment, int rawValueIndex) const {
  auto k = static_cast<std::size_t>(rawValueIndex);
  double ci = curves_[static_cast<std::size_t>(segment.lower)][k];
  if (segment.lower == segment.upper) return ci;
  double cj = curves_[static_cast<std::size_t>(segment.upper)][k];
  double zi = rawZooms_[static_cast<std::size_t>(segment.lower)];
  double zj = rawZooms_[static_cast<std::size_t>(segment.upper)];
  // With 2.0 at zoom 0 and 1.0 at zoom 100, zoom 25 gives 2.0 - 1.0 / 100 * 25 = 1.75.
  return ci + (cj - ci) / (zj - zi) * (rawZoom - zi);
}

double ZoomPTInterpolator::interpolateValue(double rawZoom, double rawValue) const {
  Segment segment = findZoomSegment(rawZoom);
  return project(
      rawValue, static_cast<int>(rawValues_.size()), rawValuesIncreasing_,
      [this](int index) { return rawValues_[static_cast<std::size_t>(index)]; },
      [&](int index) { return curveValueAt(rawZoom, segment, index); });
}

// Searches the blended row, hence the direction of the curves and not that of the raw values. A
// value beyond what the row reaches at this zoom gives the first or last raw value.
double ZoomPTInterpolator::interpolateRawValue(double rawZoom, double value) const {
  Segment segment = findZoomSegment(rawZoom);
  return project(
      value, static_cast<int>(rawValues_.size()), curveValuesIncreasing_,
      [&](int index) { return curveValueAt(rawZoom, segment, index); },
      [this](int index) { return rawValues_[static_cast<std::size_t>(index)]; });
}

}  // namespace tavo::ptz
