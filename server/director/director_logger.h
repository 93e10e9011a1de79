#pragma once

#include "core/logging.h"

namespace tavo::director {

// The directors' one logger ("tavo.director"), shared by their files.
inline const core::Logger& directorLogger() {
  static const core::Logger instance("tavo.director");
  return instance;
}

}  // namespace tavo::director
