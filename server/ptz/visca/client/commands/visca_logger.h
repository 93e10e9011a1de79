#pragma once

#include "core/logging.h"

namespace tavo::ptz::visca {

// The VISCA transport's one logger ("tavo.ptz.visca"): packets, the shared socket and the camera clients.
inline const core::Logger& viscaLogger() {
  static const core::Logger instance("tavo.ptz.visca");
  return instance;
}

}  // namespace tavo::ptz::visca
