#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::ptz {

// A continuous camera move: normalised pan, tilt and zoom speeds, negative for left, down and wide. Directors
// send it to a camera's setMovement; (0, 0, 0) stops. Speeds compare by bit pattern: NaN equals NaN and 0.0
// differs from -0.0, which keeps equality consistent with the hash.
class PTZMovement {
 public:
  PTZMovement() = default;
  PTZMovement(double panSpeed, double tiltSpeed, double zoomSpeed)
      : panSpeed_(panSpeed), tiltSpeed_(tiltSpeed), zoomSpeed_(zoomSpeed) {}

  double panSpeed() const { return panSpeed_; }
  double tiltSpeed() const { return tiltSpeed_; }
  double zoomSpeed() const { return zoomSpeed_; }

  bool operator==(const PTZMovement& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "PTZMovement[panSpeed=0.5, tiltSpeed=0.0, zoomSpeed=-1.0]"

 private:
  double panSpeed_ = 0.0;
  double tiltSpeed_ = 0.0;
  double zoomSpeed_ = 0.0;
};

// A pan-tilt move without zoom, compared like PTZMovement.
class PTMovement {
 public:
  PTMovement() = default;
  PTMovement(double panSpeed, double tiltSpeed) : panSpeed_(panSpeed), tiltSpeed_(tiltSpeed) {}

  double panSpeed() const { return panSpeed_; }
  double tiltSpeed() const { return tiltSpeed_; }

  bool operator==(const PTMovement& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "PTMovement[panSpeed=0.5, tiltSpeed=0.0]"

 private:
  double panSpeed_ = 0.0;
  double tiltSpeed_ = 0.0;
};

inline std::ostream& operator<<(std::ostream& out, const PTZMovement& movement) {
  return out << movement.toString();
}
inline std::ostream& operator<<(std::ostream& out, const PTMovement& movement) {
  return out << movement.toString();
}

}  // namespace tavo::ptz
