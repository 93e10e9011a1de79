#pragma once

#include "core/logging.h"

namespace tavo::ptz {

// The PTZ area's one logger ("tavo.ptz"), shared by the camera contracts and the camera kinds.
inline const core::Logger& ptzLogger() {
  static const core::Logger instance("tavo.ptz");
  return instance;
}

}  // namespace tavo::ptz
