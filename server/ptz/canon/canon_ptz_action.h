#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ptz/canon/canon_ptz_client.h"
#include "ptz/ptz_enums.h"

namespace tavo::ptz::canon {

// One Canon control request: each setter puts one or more "c.1." parameters (a later one replaces an earlier
// value of the same key) and returns the action, so calls chain; execute() sends them all as one request.
// Numbers are clamped to what the camera takes. Positions are hundredths of a degree, the zoom position the
// horizontal field of view in hundredths of a degree. Built, executed once and dropped by one caller.
class CanonPTZAction {
 public:
  // The positions the camera takes, in hundredths of a degree; the setters clamp to them.
  static constexpr std::int32_t kMinPan = -17000;
  static constexpr std::int32_t kMaxPan = 17000;
  static constexpr std::int32_t kMinTilt = -3000;
  static constexpr std::int32_t kMaxTilt = 9000;
  static constexpr std::int32_t kMinZoom = 570;
  static constexpr std::int32_t kMaxZoom = 7300;

  explicit CanonPTZAction(std::shared_ptr<CanonPTZClient> client) : client_(std::move(client)) {}

  CanonPTZAction& pan(std::int32_t value);
  CanonPTZAction& tilt(std::int32_t value);
  CanonPTZAction& zoom(std::int32_t value);
  CanonPTZAction& panSpeed(std::int32_t value);
  CanonPTZAction& tiltSpeed(std::int32_t value);
  CanonPTZAction& zoomSpeed(std::int32_t value);
  CanonPTZAction& panSpeedRatio(std::int32_t value);
  CanonPTZAction& tiltSpeedRatio(std::int32_t value);
  CanonPTZAction& panRamp(std::int32_t value);
  CanonPTZAction& tiltRamp(std::int32_t value);
  CanonPTZAction& gain(std::int32_t tenthsOfDecibel);

  // The direction word under the position key ("c.1.pan" = "right").
  CanonPTZAction& panSpeed(PanDirection direction);
  CanonPTZAction& tiltSpeed(TiltDirection direction);
  CanonPTZAction& zoomSpeed(ZoomDirection direction);
  // Direction, ratio and speed mode "auto1".
  CanonPTZAction& panSpeedRatio(PanDirection direction, std::int32_t ratio);
  CanonPTZAction& tiltSpeedRatio(TiltDirection direction, std::int32_t ratio);
  CanonPTZAction& zoomSpeed(ZoomDirection direction, std::int32_t speed);

  // Continuous autofocus that follows detected faces.
  CanonPTZAction& autoFocus(bool enabled);
  // Continuous autofocus on a large frame around (x, y), fractions of the picture; face tracking off.
  CanonPTZAction& autoFocusCoordinates(double x, double y);

  runtime::Stream<std::string> execute() const { return client_->control(parameters_); }
  const std::map<std::string, std::string>& parameters() const { return parameters_; }

 private:
  CanonPTZAction& put(const std::string& key, std::string value);
  CanonPTZAction& putClamped(const std::string& key, std::int32_t value, std::int32_t min, std::int32_t max);

  std::shared_ptr<CanonPTZClient> client_;
  std::map<std::string, std::string> parameters_;
};

}  // namespace tavo::ptz::canon
