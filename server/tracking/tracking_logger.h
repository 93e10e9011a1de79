#pragma once

#include "core/logging.h"

namespace tavo::tracking {

// The tracking area's one logger ("tavo.tracking"), shared by its files.
inline const core::Logger& trackingLogger() {
  static const core::Logger instance("tavo.tracking");
  return instance;
}

}  // namespace tavo::tracking
