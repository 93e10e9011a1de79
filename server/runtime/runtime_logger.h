#pragma once

#include "core/logging.h"

namespace tavo::runtime {

// The runtime area's one logger ("tavo.runtime"), shared by its files.
inline const core::Logger& runtimeLogger() {
  static const core::Logger instance("tavo.runtime");
  return instance;
}

}  // namespace tavo::runtime
