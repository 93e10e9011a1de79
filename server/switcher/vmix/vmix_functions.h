#pragma once

#include <cstdint>
#include <string>

#include "switcher/vmix/vmix_tcp_client.h"

namespace tavo::switcher::vmix {

// "%.5f" of `value` under any locale, a tie rounded away from zero (0.015625 gives 0.01563): vMix reads the
// figure as written, and the C library would round that tie to even.
std::string formatPanValue(double value);

// The vMix functions the driver and the framer call; each only builds the call. The mix is sent as given
// (0 is the main mix).
struct VMixFunctions {
  static VMixFunction cut(std::int32_t mix);
  static VMixFunction cutDirect(const std::string& input, std::int32_t mix);
  static VMixFunction previewInput(const std::string& input, std::int32_t mix);
  // The call named by the effect ("Fade", "Merge") that takes `input` to programme.
  static VMixFunction transition(const std::string& effect, std::int64_t durationMillis, const std::string& input,
                                 std::int32_t mix);
  // Transition1 to Transition4; another number warns and becomes 1.
  static VMixFunction triggerTransitionButton(std::int32_t number, std::int32_t mix);
  static VMixFunction setPanX(const std::string& input, double value);
  static VMixFunction setPanY(const std::string& input, double value);
  static VMixFunction setLayerPanX(const std::string& input, std::int32_t layer, double value);
  static VMixFunction setLayerPanY(const std::string& input, std::int32_t layer, double value);
  static VMixFunction swapLayerAnimated(const std::string& input, std::int32_t layerA, std::int32_t layerB);
};

}  // namespace tavo::switcher::vmix
