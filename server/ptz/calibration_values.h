#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "core/bijunction.h"
#include "core/linear_interpolator.h"
#include "geometry/ptz_position.h"
#include "ptz/zoom_pt_interpolator.h"

namespace tavo::ptz {

// The value a raw mapping holding its raw range's ends leaves of `value`: `value` itself where the raw value
// it asks for, rounded, lies within the range (so a position read from the camera comes back as exactly
// itself), else the angle of the range's end.
double reachableThrough(const core::Bijunction& mapping, double value);

// One camera model's conversion between raw units (integer positions, speed steps counted from 1) and
// radians, radians per second and the horizontal field of view. Camera drivers convert every position they
// read and every speed or position they send through it; each model supplies a subclass with its tables.
class CalibrationValues {
 public:
  virtual ~CalibrationValues() = default;

  // Raw zoom position -> horizontal field of view (forward), and back.
  virtual const core::Bijunction& getFovMapping() const = 0;
  // Raw pan (tilt) position -> angle.
  virtual const core::LinearInterpolator& getPanMapping() const = 0;
  virtual const core::LinearInterpolator& getTiltMapping() const = 0;
  virtual double panFromRawSpeed(std::int32_t rawSpeed) const = 0;
  virtual std::int32_t panToRawSpeed(double radPerSecond) const = 0;
  virtual double tiltFromRawSpeed(std::int32_t rawSpeed) const = 0;
  virtual std::int32_t tiltToRawSpeed(double radPerSecond) const = 0;
  // Whether absolute pan-tilt position commands use the extended position encoding.
  virtual bool usesExtendedPanTiltPositions() const = 0;
  // Whether pan-tilt drive commands use the extended speed encoding.
  virtual bool usesExtendedPanTiltSpeeds() const { return false; }

  // Positions to raw values are rounded to the nearest integer, halves up.
  double fovFromRawPosition(std::int32_t raw) const;
  std::int32_t fovToRawPosition(double fov) const;
  double panFromRawPosition(std::int32_t raw) const;
  std::int32_t panToRawPosition(double pan) const;
  double tiltFromRawPosition(std::int32_t raw) const;
  std::int32_t tiltToRawPosition(double tilt) const;
  // Where the raw positions the mappings give for this target take the camera.
  geometry::PTZPosition reachablePosition(double pan, double tilt, double fov) const;
};

// Models whose speed steps mean the same angular speed at every zoom: one ascending table per axis.
class FovIndependentCalibrationValues : public CalibrationValues {
 public:
  // Radians per second of each speed step, ascending; element 0 is step 1.
  virtual std::span<const double> getPanSpeeds() const = 0;
  virtual std::span<const double> getTiltSpeeds() const = 0;

  // Steps below 1 give the slowest speed, steps beyond the table the fastest. Throw std::invalid_argument
  // for an empty table.
  double panFromRawSpeed(std::int32_t rawSpeed) const override;
  double tiltFromRawSpeed(std::int32_t rawSpeed) const override;
  // The step whose speed is closest (the higher step on a tie).
  std::int32_t panToRawSpeed(double radPerSecond) const override;
  std::int32_t tiltToRawSpeed(double radPerSecond) const override;
};

// Models whose speed steps slow down as they zoom in: speeds come from zoom x step tables at the raw zoom
// position the camera state last read. That position is written by the state's read thread and read by the
// command path; a reader may see the previous one, which only shifts a conversion by one read.
class FovDependentCalibrationValues : public CalibrationValues {
 public:
  FovDependentCalibrationValues(ZoomPTInterpolator panInterpolator, ZoomPTInterpolator tiltInterpolator,
                                std::int32_t minRawZoom, std::int32_t maxRawZoom, std::int32_t defaultRawZoom);

  std::int32_t getRawZoomPosition() const { return rawZoomPosition_.load(); }
  // Clamped to the model's raw zoom range.
  void setRawZoomPosition(std::int32_t raw);

  double panFromRawSpeed(std::int32_t rawSpeed) const override;
  std::int32_t panToRawSpeed(double radPerSecond) const override;
  double tiltFromRawSpeed(std::int32_t rawSpeed) const override;
  std::int32_t tiltToRawSpeed(double radPerSecond) const override;

  const ZoomPTInterpolator& panInterpolator() const { return panInterpolator_; }
  const ZoomPTInterpolator& tiltInterpolator() const { return tiltInterpolator_; }

 private:
  const ZoomPTInterpolator panInterpolator_;
  const ZoomPTInterpolator tiltInterpolator_;
  const std::int32_t minRawZoom_;
  const std::int32_t maxRawZoom_;
  std::atomic<std::int32_t> rawZoomPosition_;
};

}  // namespace tavo::ptz
