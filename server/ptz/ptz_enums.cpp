#include "ptz/ptz_enums.h"

namespace tavo::ptz {

std::string toString(ConnectionState value) {
  switch (value) {
    case ConnectionState::CONNECTING:
      return "CONNECTING";
    case ConnectionState::CONNECTED:
      return "CONNECTED";
    case ConnectionState::DISCONNECTED:
      return "DISCONNECTED";
  }
  return "UNKNOWN";
}

std::string toString(PanDirection value) {
  switch (value) {
    case PanDirection::RIGHT:
      return "RIGHT";
    case PanDirection::LEFT:
      return "LEFT";
    case PanDirection::STOP:
      return "STOP";
  }
  return "UNKNOWN";
}

std::string toString(TiltDirection value) {
  switch (value) {
    case TiltDirection::UP:
      return "UP";
    case TiltDirection::DOWN:
      return "DOWN";
    case TiltDirection::STOP:
      return "STOP";
  }
  return "UNKNOWN";
}

std::string toString(ZoomDirection value) {
  switch (value) {
    case ZoomDirection::TELE:
      return "TELE";
    case ZoomDirection::WIDE:
      return "WIDE";
    case ZoomDirection::STOP:
      return "STOP";
  }
  return "UNKNOWN";
}

}  // namespace tavo::ptz
