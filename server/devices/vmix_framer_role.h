#pragma once

#include <string_view>

#include "devices/component.h"

namespace tavo::devices {

// The role of a device's vMix framer: a crop window over the picture that follows the tracked person, which the
// operator can also steer by hand.
class VMixFramerRole : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "VMixFramerComponent";

  // At the next framer update the crop moves once to the tracked target, if there is one.
  virtual void adjustOnce() = 0;
  // Aims the crop at (x, y), fractions of the picture, until it has arrived. The point is complete before the
  // framer's update can see the move.
  virtual void beginManualMove(double x, double y) = 0;
};

}  // namespace tavo::devices
