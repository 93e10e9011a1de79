#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/calibration_values.h"

namespace tavo::ptz::visca::zcam {

// The white-balance modes a Z CAM reports, with their VISCA codes.
enum class ZCamWhiteBalanceMode { AUTO = 0, INDOOR = 1, OUTDOOR = 2, ONE_PUSH = 3, MANUAL = 5, COLOR_TEMPERATURE = 32 };
std::optional<ZCamWhiteBalanceMode> zCamWhiteBalanceModeFromValue(int value);
std::string toString(ZCamWhiteBalanceMode mode);

// The P2-R1, whose tables every Z CAM uses: 49.7 to 3.4 degrees over the raw zoom, 100 raw units a degree of
// pan (+-175) and tilt (-30 to 210), one table of 30 speed steps for both axes.
class P2R1Values final : public FovIndependentCalibrationValues {
 public:
  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  std::span<const double> getPanSpeeds() const override;
  std::span<const double> getTiltSpeeds() const override { return getPanSpeeds(); }
  bool usesExtendedPanTiltPositions() const override { return false; }
};

}  // namespace tavo::ptz::visca::zcam

namespace tavo::core {

template <>
struct EnumNames<ptz::visca::zcam::ZCamWhiteBalanceMode> {
  static constexpr std::string_view kTypeName = "ZCamWhiteBalanceMode";
  static constexpr std::array kValues{
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::AUTO, std::string_view("AUTO")},
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::INDOOR, std::string_view("INDOOR")},
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::OUTDOOR, std::string_view("OUTDOOR")},
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::ONE_PUSH, std::string_view("ONE_PUSH")},
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::MANUAL, std::string_view("MANUAL")},
      std::pair{ptz::visca::zcam::ZCamWhiteBalanceMode::COLOR_TEMPERATURE, std::string_view("COLOR_TEMPERATURE")}};
};

}  // namespace tavo::core
