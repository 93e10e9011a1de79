#pragma once

#include "core/logging.h"

namespace tavo::audio {

// The logger of the audio area.
inline const core::Logger& audioLogger() {
  static const core::Logger logger("tavo.audio");
  return logger;
}

}  // namespace tavo::audio
