/*
 * Gives the NDI code one shared logger, built on first use.
 */
#pragma once

#include "core/logging.h"

namespace tavo::ndi {

inline const core::Logger& ndiLogger() {
  static const core::Logger instance("tavo.ndi");
  return instance;
}

}  // namespace tavo::ndi
