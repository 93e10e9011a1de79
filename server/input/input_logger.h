#pragma once

#include "core/logging.h"

namespace tavo::input {

// The input area's one logger ("tavo.input"), shared by its files.
inline const core::Logger& inputLogger() {
  static const core::Logger instance("tavo.input");
  return instance;
}

}  // namespace tavo::input
