#pragma once

#include "core/logging.h"

namespace tavo::decklink {

inline const core::Logger& decklinkLogger() {
  static const core::Logger instance("tavo.decklink");
  return instance;
}

}  // namespace tavo::decklink
