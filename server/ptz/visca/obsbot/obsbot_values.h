#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/calibration_values.h"
#include "ptz/focus.h"
#include "ptz/visca/vendor_visca_ptz_state.h"

namespace tavo::ptz::visca::obsbot {

// The camera's track modes are the shared ones (ptz/focus.h), by the same names.
using ObsbotAutoFocusTrackMode = FocusTrackMode;
std::optional<ObsbotAutoFocusTrackMode> obsbotAutoFocusTrackModeFromName(const std::string& name);

// Manual focus at a motor position, 0 (near) to 1.
class ObsbotManualFocus final : public ManualFocus {
 public:
  explicit ObsbotManualFocus(double position) : position_(position) {}
  double position() const { return position_; }
  bool equals(const Focus& other) const override;
  std::int32_t hashCode() const override;
  std::string toString() const override;
  std::optional<FocusState> toFocusState() const override { return ManualFocusState{position_}; }

 private:
  double position_;
};

// An autofocus aimed at a point of the picture with a track mode (GLOBAL when none is given).
class ObsbotPositionalFocus : public PositionalAutoFocus {
 public:
  double x() const override { return x_; }
  double y() const override { return y_; }
  ObsbotAutoFocusTrackMode trackMode() const { return trackMode_; }

 protected:
  ObsbotPositionalFocus(double x, double y, std::optional<ObsbotAutoFocusTrackMode> trackMode)
      : x_(x), y_(y), trackMode_(trackMode.value_or(ObsbotAutoFocusTrackMode::GLOBAL)) {}
  // Coordinates by bit pattern.
  bool samePoint(const ObsbotPositionalFocus& other) const;
  std::int32_t pointHash() const;
  std::string pointText(const char* name) const;

 private:
  double x_;
  double y_;
  ObsbotAutoFocusTrackMode trackMode_;
};

// One autofocus run at a point of the picture ("afs").
class StaticObsbotAutoFocus final : public ObsbotPositionalFocus {
 public:
  StaticObsbotAutoFocus(double x, double y, std::optional<ObsbotAutoFocusTrackMode> trackMode = std::nullopt)
      : ObsbotPositionalFocus(x, y, trackMode) {}
  bool equals(const Focus& other) const override;
  std::int32_t hashCode() const override { return pointHash(); }
  std::string toString() const override { return pointText("StaticObsbotAutoFocus"); }
  std::optional<FocusState> toFocusState() const override { return StaticAutoFocusState{x(), y(), trackMode()}; }
};

// Continuous autofocus around a point of the picture ("afc").
class ContinuousObsbotAutoFocus final : public ObsbotPositionalFocus {
 public:
  ContinuousObsbotAutoFocus(double x, double y, std::optional<ObsbotAutoFocusTrackMode> trackMode)
      : ObsbotPositionalFocus(x, y, trackMode) {}
  bool equals(const Focus& other) const override;
  std::int32_t hashCode() const override { return pointHash(); }
  std::string toString() const override { return pointText("ContinuousObsbotAutoFocus"); }
  std::optional<FocusState> toFocusState() const override { return ContinuousAutoFocusState{x(), y(), trackMode()}; }
};

// The camera's own record of a shared focus form.
std::shared_ptr<const Focus> obsbotFocusFromState(const FocusState& focus);

enum class ObsbotWhiteBalanceMode { AUTO, DAYLIGHT, FLUORESCENT, ONE_PUSH, TUNGSTEN, MANUAL, CLOUDY };
std::optional<ObsbotWhiteBalanceMode> obsbotWhiteBalanceModeFromValue(int value);
std::string toString(ObsbotWhiteBalanceMode mode);

// The Tail 2's field of view: 81 degrees at the wide end, narrowing with the zoom ratio raw / 1000 (1 to 12).
class Tail2FovMapping final : public core::Bijunction {
 public:
  static constexpr double kWideHalfTangent = 0.8540806854634666;
  double forward(double raw) const override;
  double inverse(double fov) const override;
};

// The Tail 2's tables: the field of view, pan and tilt mappings (mirrored for a camera hanging upside down)
// and zoom x step speed tables, over raw zoom 1000 to 12000. By default the VISCA speed steps.
class ObsbotTail2Values : public FovDependentCalibrationValues {
 public:
  static constexpr std::int32_t kMinRawZoom = 1000;
  static constexpr std::int32_t kMaxRawZoom = 12000;

  explicit ObsbotTail2Values(bool upsideDown = false);
  ObsbotTail2Values(bool upsideDown, const ZoomSpeedTable& panSpeeds, const ZoomSpeedTable& tiltSpeeds);

  const core::Bijunction& getFovMapping() const override;
  const core::LinearInterpolator& getPanMapping() const override { return panMappingFor(upsideDown_); }
  const core::LinearInterpolator& getTiltMapping() const override { return tiltMappingFor(upsideDown_); }
  bool usesExtendedPanTiltPositions() const override { return false; }

  static const core::LinearInterpolator& panMappingFor(bool upsideDown);
  static const core::LinearInterpolator& tiltMappingFor(bool upsideDown);

 private:
  bool upsideDown_;
};

// The tables of the HTTP movement path: speeds 0, 5, ..., 95.
class ObsbotTail2ValuesWithRESTSpeeds final : public ObsbotTail2Values {
 public:
  explicit ObsbotTail2ValuesWithRESTSpeeds(bool upsideDown = false);
};

// The speed tables (generated).
const ZoomSpeedTable& tail2ViscaPanSpeeds();
const ZoomSpeedTable& tail2ViscaTiltSpeeds();
const ZoomSpeedTable& tail2RestPanSpeeds();
const ZoomSpeedTable& tail2RestTiltSpeeds();

}  // namespace tavo::ptz::visca::obsbot
