#pragma once

#include <memory>
#include <span>
#include <vector>

#include "ptz/calibration_values.h"

namespace tavo::ptz::sony {

// The BRC-X400 family and the SRG models: 20 zoom points from 70 degrees down to 3.5, pan +-170 degrees
// over raw +-8704 (raw and angle of opposite signs), tilt +-90 over raw +-4608, one table of 24 speed steps.
class BRCX400Values final : public FovIndependentCalibrationValues {
 public:
  BRCX400Values();

  const core::Bijunction& getFovMapping() const override { return fov_; }
  const core::LinearInterpolator& getPanMapping() const override { return pan_; }
  const core::LinearInterpolator& getTiltMapping() const override { return tilt_; }
  std::span<const double> getPanSpeeds() const override { return speeds_; }
  std::span<const double> getTiltSpeeds() const override { return speeds_; }
  bool usesExtendedPanTiltPositions() const override { return false; }

  // The one instance every model but the ILME-FR7 shares.
  static std::shared_ptr<const BRCX400Values> shared();

 private:
  core::LinearInterpolator fov_;
  core::LinearInterpolator pan_;
  core::LinearInterpolator tilt_;
  std::vector<double> speeds_;
};

// The ILME-FR7, whose field of view depends on the lens: the zoom curve runs between the widest and the
// narrowest field of view of the focal range on the camera's 35.6 mm wide sensor.
class ILMEFR7Values final : public FovIndependentCalibrationValues {
 public:
  // Millimetres. Throws std::invalid_argument "The minimum focal length must be less than the maximum focal
  // length." unless min < max.
  ILMEFR7Values(double minFocalLength, double maxFocalLength);

  const core::Bijunction& getFovMapping() const override { return fov_; }
  const core::LinearInterpolator& getPanMapping() const override { return pan_; }
  const core::LinearInterpolator& getTiltMapping() const override { return tilt_; }
  std::span<const double> getPanSpeeds() const override { return speeds_; }
  std::span<const double> getTiltSpeeds() const override { return speeds_; }
  bool usesExtendedPanTiltPositions() const override { return true; }

  static constexpr double kSensorWidthMillis = 35.6;

 private:
  core::LinearInterpolator fov_;
  core::LinearInterpolator pan_;
  core::LinearInterpolator tilt_;
  std::vector<double> speeds_;
};

}  // namespace tavo::ptz::sony
