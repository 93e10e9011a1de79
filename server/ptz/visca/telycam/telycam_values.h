#pragma once

#include <optional>
#include <span>
#include <string>

#include "ptz/calibration_values.h"

namespace tavo::ptz::visca::telycam {

enum class TelycamModel { EXPLORE_XE, EXPLORE_SE };
std::string toString(TelycamModel model);

// The white-balance modes in VISCA order: a reply's value is the position.
enum class TelycamWhiteBalanceMode { AUTO, INDOOR, OUTDOOR, ONE_PUSH, ATW, MANUAL };
std::optional<TelycamWhiteBalanceMode> telycamWhiteBalanceModeFromValue(int value);

// The speed tables, 24 steps each (generated).
std::span<const double> exploreXePanSpeeds();
std::span<const double> exploreXeTiltSpeeds();
std::span<const double> exploreXeUpdatedPanSpeeds();
std::span<const double> exploreXeUpdatedTiltSpeeds();
std::span<const double> exploreSePanSpeeds();
std::span<const double> exploreSeTiltSpeeds();
std::span<const double> exploreSeUpdatedPanSpeeds();
std::span<const double> exploreSeUpdatedTiltSpeeds();

// The Explore XE's first-generation tables: 64.4 to 4.3 degrees over the raw zoom, +-170 degrees of pan and
// +-90 of tilt.
class ExploreXEValues : public FovIndependentCalibrationValues {
 public:
  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  std::span<const double> getPanSpeeds() const override { return exploreXePanSpeeds(); }
  std::span<const double> getTiltSpeeds() const override { return exploreXeTiltSpeeds(); }
  bool usesExtendedPanTiltPositions() const override { return false; }
};

// Cameras with ROM 0x0700 or later move at other speeds.
class ExploreXEUpdatedValues final : public ExploreXEValues {
 public:
  std::span<const double> getPanSpeeds() const override { return exploreXeUpdatedPanSpeeds(); }
  std::span<const double> getTiltSpeeds() const override { return exploreXeUpdatedTiltSpeeds(); }
};

// The Explore SE: 57.4 to 3.1 degrees, the XE's pan and tilt mappings.
class ExploreSEValues : public FovIndependentCalibrationValues {
 public:
  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override;
  const core::LinearInterpolator& getTiltMapping() const override;
  std::span<const double> getPanSpeeds() const override { return exploreSePanSpeeds(); }
  std::span<const double> getTiltSpeeds() const override { return exploreSeTiltSpeeds(); }
  bool usesExtendedPanTiltPositions() const override { return false; }
};

class ExploreSEUpdatedValues final : public ExploreSEValues {
 public:
  std::span<const double> getPanSpeeds() const override { return exploreSeUpdatedPanSpeeds(); }
  std::span<const double> getTiltSpeeds() const override { return exploreSeUpdatedTiltSpeeds(); }
};

}  // namespace tavo::ptz::visca::telycam
