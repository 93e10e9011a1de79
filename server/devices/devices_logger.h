#pragma once

#include "core/logging.h"

namespace tavo::devices {

// The devices area's one logger ("tavo.devices"), shared by its files.
inline const core::Logger& devicesLogger() {
  static const core::Logger instance("tavo.devices");
  return instance;
}

}  // namespace tavo::devices
