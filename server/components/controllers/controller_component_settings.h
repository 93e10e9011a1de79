#pragma once

#include <optional>
#include <string>

#include "geometry/ptz_position.h"

namespace tavo::components {

// What every controller settings record offers: the home position, absent by default.
class ControllerComponentSettings {
 public:
  virtual ~ControllerComponentSettings() = default;
  virtual const std::optional<geometry::PTZPosition>& home() const = 0;

  // Absent gives 1.0, anything else (NaN too) lands in [0.01, 1.0].
  static double clampReturnToHomeSpeed(std::optional<double> speed);
};

// A controller that reaches its camera over the network: the camera's host name or address.
class NetworkControllerComponentSettings : public ControllerComponentSettings {
 public:
  virtual const std::optional<std::string>& host() const = 0;
};

}  // namespace tavo::components
