#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "geometry/point.h"

namespace tavo::geometry {

// The axes a director must not move the camera on. Directors apply it to their pan/tilt movement with block();
// the zoom flag they consult themselves when they compute zoom.
class BlockedAxes {
 public:
  BlockedAxes() = default;
  BlockedAxes(bool pan, bool tilt, bool zoom) : pan_(pan), tilt_(tilt), zoom_(zoom) {}

  bool pan() const { return pan_; }
  bool tilt() const { return tilt_; }
  bool zoom() const { return zoom_; }

  // In place: zeroes x (pan movement) when pan is blocked and y (tilt movement) when tilt is blocked.
  void block(Point& movement) const;

  bool operator==(const BlockedAxes&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  bool pan_ = false;
  bool tilt_ = false;
  bool zoom_ = false;
};

inline std::ostream& operator<<(std::ostream& out, const BlockedAxes& axes) {
  return out << axes.toString();
}

}  // namespace tavo::geometry
