#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::geometry {

// An absolute camera position: pan, tilt and horizontal field of view, all in radians (a larger pan lies further
// right, a larger tilt further up). Camera states, directors, presets and the REST interface exchange it.
class PTZPosition {
 public:
  PTZPosition() = default;
  PTZPosition(double pan, double tilt, double fov) : pan_(pan), tilt_(tilt), fov_(fov) {}

  double pan() const { return pan_; }
  double tilt() const { return tilt_; }
  double fov() const { return fov_; }

  // Component-wise difference, field of view included; angles are not wrapped.
  PTZPosition minus(const PTZPosition& other) const;
  PTZPosition multipliedBy(double factor) const;

  // Components compare by canonical bit pattern: NaN equals NaN, 0.0 differs from -0.0.
  bool operator==(const PTZPosition& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "PTZPosition[pan=0.1, tilt=0.0, fov=1.0]"

 private:
  double pan_ = 0.0;
  double tilt_ = 0.0;
  double fov_ = 0.0;
};

inline std::ostream& operator<<(std::ostream& out, const PTZPosition& position) {
  return out << position.toString();
}

}  // namespace tavo::geometry
