#pragma once

#include <string>

namespace tavo::ptz {

// The link to a camera, as controller components and the REST view of a camera report it (by name).
enum class ConnectionState { CONNECTING, CONNECTED, DISCONNECTED };

// The direction of one axis of a drive command, from the sign of a normalised speed; STOP for an axis that is
// not to move (each controller decides when that is).
enum class PanDirection { RIGHT, LEFT, STOP };
enum class TiltDirection { UP, DOWN, STOP };
enum class ZoomDirection { TELE, WIDE, STOP };

std::string toString(ConnectionState value);
std::string toString(PanDirection value);
std::string toString(TiltDirection value);
std::string toString(ZoomDirection value);

// RIGHT, UP and TELE for a positive speed, LEFT, DOWN and WIDE otherwise.
inline PanDirection panDirectionOf(double speed) {
  return speed > 0 ? PanDirection::RIGHT : PanDirection::LEFT;
}
inline TiltDirection tiltDirectionOf(double speed) {
  return speed > 0 ? TiltDirection::UP : TiltDirection::DOWN;
}
inline ZoomDirection zoomDirectionOf(double speed) {
  return speed > 0 ? ZoomDirection::TELE : ZoomDirection::WIDE;
}

}  // namespace tavo::ptz
