#pragma once

#include <span>
#include <vector>

namespace tavo::ptz {

// A table of a physical value (radians per second) over raw zoom position x raw speed step, measured per
// camera model, for cameras whose speeds change with the zoom. Between two zoom rows it blends the rows
// linearly, then reads the blended row like a one-dimensional table; outside the table it clamps. Immutable.
class ZoomPTInterpolator {
 public:
  // Copies everything. Throws std::invalid_argument (in this order) for fewer than 2 raw zooms or raw values,
  // a row count other than the raw zooms', raw zooms or raw values not strictly monotonic, a row of the
  // wrong length or not strictly monotonic, and rows that run different ways.
  ZoomPTInterpolator(std::span<const double> rawZooms, std::span<const double> rawValues,
                     const std::vector<std::vector<double>>& curves);

  // The physical value of a raw value at a raw zoom.
  double interpolateValue(double rawZoom, double rawValue) const;
  // The (fractional) raw value that gives `value` at a raw zoom.
  double interpolateRawValue(double rawZoom, double value) const;

  const std::vector<double>& rawZooms() const { return rawZooms_; }
  const std::vector<double>& rawValues() const { return rawValues_; }

 private:
  struct Segment {
    int lower;
    int upper;
  };

  Segment findZoomSegment(double rawZoom) const;
  double curveValueAt(double rawZoom, Segment segment, int rawValueIndex) const;

  std::vector<double> rawZooms_;
  std::vector<double> rawValues_;
  std::vector<std::vector<double>> curves_;
  bool rawZoomsIncreasing_ = false;
  bool rawValuesIncreasing_ = false;
  bool curveValuesIncreasing_ = false;
};

}  // namespace tavo::ptz
