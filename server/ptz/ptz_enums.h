#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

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

namespace tavo::core {

template <>
struct EnumNames<ptz::ConnectionState> {
  static constexpr std::string_view kTypeName = "ConnectionState";
  static constexpr std::array kValues{std::pair{ptz::ConnectionState::CONNECTING, std::string_view("CONNECTING")},
                                      std::pair{ptz::ConnectionState::CONNECTED, std::string_view("CONNECTED")},
                                      std::pair{ptz::ConnectionState::DISCONNECTED, std::string_view("DISCONNECTED")}};
};

template <>
struct EnumNames<ptz::PanDirection> {
  static constexpr std::string_view kTypeName = "PanDirection";
  static constexpr std::array kValues{std::pair{ptz::PanDirection::RIGHT, std::string_view("RIGHT")},
                                      std::pair{ptz::PanDirection::LEFT, std::string_view("LEFT")},
                                      std::pair{ptz::PanDirection::STOP, std::string_view("STOP")}};
};

template <>
struct EnumNames<ptz::TiltDirection> {
  static constexpr std::string_view kTypeName = "TiltDirection";
  static constexpr std::array kValues{std::pair{ptz::TiltDirection::UP, std::string_view("UP")},
                                      std::pair{ptz::TiltDirection::DOWN, std::string_view("DOWN")},
                                      std::pair{ptz::TiltDirection::STOP, std::string_view("STOP")}};
};

template <>
struct EnumNames<ptz::ZoomDirection> {
  static constexpr std::string_view kTypeName = "ZoomDirection";
  static constexpr std::array kValues{std::pair{ptz::ZoomDirection::TELE, std::string_view("TELE")},
                                      std::pair{ptz::ZoomDirection::WIDE, std::string_view("WIDE")},
                                      std::pair{ptz::ZoomDirection::STOP, std::string_view("STOP")}};
};

}  // namespace tavo::core
