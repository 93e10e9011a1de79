#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "ptz/calibration_values.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::birddog {

// Raw zoom (0 wide .. 16384 tele) to the horizontal field of view of a lens that moves linearly through its
// focal range; both ways are held at the ends of the range.
class BirdDogFovInterpolator final : public core::Bijunction {
 public:
  // Millimetres.
  BirdDogFovInterpolator(double sensorWidth, double minFocalLength, double maxFocalLength);

  double forward(double raw) const override;
  double inverse(double fov) const override;

 private:
  double sensorWidth_;
  double minFocalLength_;
  double maxFocalLength_;
};

// The small models: a lens formula, three-point pan and tilt tables, and placeholder speed tables whose n-th
// entry is n (24 pan, 20 tilt steps), which the direct drive mapping never consults.
class SmallBirdDogValues : public FovIndependentCalibrationValues {
 public:
  SmallBirdDogValues(BirdDogFovInterpolator fov, double panRawLeft, double panRawRight, double tiltRawDown,
                     double tiltRawUp, double tiltDown);

  const core::Bijunction& getFovMapping() const override { return fov_; }
  const core::LinearInterpolator& getPanMapping() const override { return pan_; }
  const core::LinearInterpolator& getTiltMapping() const override { return tilt_; }
  std::span<const double> getPanSpeeds() const override;
  std::span<const double> getTiltSpeeds() const override;
  bool usesExtendedPanTiltPositions() const override { return false; }

 private:
  BirdDogFovInterpolator fov_;
  core::LinearInterpolator pan_;
  core::LinearInterpolator tilt_;
};

class P100Values final : public SmallBirdDogValues {
 public:
  P100Values();
};
class P200Values final : public SmallBirdDogValues {
 public:
  P200Values();
};
class X1Values final : public SmallBirdDogValues {
 public:
  X1Values();
};

// The XL Ultra, whose speed steps slow down with the zoom: 65.4 to 2.6 degrees, +-175 degrees of pan over
// raw +-2448, +-90 of tilt over raw +-1296, zoom x step tables for the legacy 24 steps.
class XLUltraValues : public FovDependentCalibrationValues {
 public:
  XLUltraValues();

  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  bool usesExtendedPanTiltPositions() const override { return false; }

 protected:
  XLUltraValues(const ZoomSpeedTable& pan, const ZoomSpeedTable& tilt);
};

// The XL Ultra with extended speed steps (1..255).
class ExtendedXLUltraValues final : public XLUltraValues {
 public:
  ExtendedXLUltraValues();
  bool usesExtendedPanTiltSpeeds() const override { return true; }
};

// The speed tables (generated).
const ZoomSpeedTable& xlUltraPanSpeeds();
const ZoomSpeedTable& xlUltraTiltSpeeds();
const ZoomSpeedTable& extendedXlUltraPanSpeeds();
const ZoomSpeedTable& extendedXlUltraTiltSpeeds();

enum class BirdDogModel { P100, P200, X1, XL_ULTRA, XL_ULTRA_LEGACY };
std::string toString(BirdDogModel model);
bool isXlUltra(BirdDogModel model);
// A fresh values object on every call (an XL Ultra's starts at raw zoom 0).
std::shared_ptr<CalibrationValues> createValues(BirdDogModel model);

enum class BirdDogWhiteBalanceMode { AUTO = 0, MANUAL = 5 };
std::optional<BirdDogWhiteBalanceMode> birdDogWhiteBalanceModeFromValue(int value);

}  // namespace tavo::ptz::visca::birddog

namespace tavo::core {

template <>
struct EnumNames<ptz::visca::birddog::BirdDogModel> {
  static constexpr std::string_view kTypeName = "BirdDogModel";
  static constexpr std::array kValues{
      std::pair{ptz::visca::birddog::BirdDogModel::P100, std::string_view("P100")},
      std::pair{ptz::visca::birddog::BirdDogModel::P200, std::string_view("P200")},
      std::pair{ptz::visca::birddog::BirdDogModel::X1, std::string_view("X1")},
      std::pair{ptz::visca::birddog::BirdDogModel::XL_ULTRA, std::string_view("XL_ULTRA")},
      std::pair{ptz::visca::birddog::BirdDogModel::XL_ULTRA_LEGACY, std::string_view("XL_ULTRA_LEGACY")}};
};

}  // namespace tavo::core
