#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Canon value scales: zoom speed steps, focus positions, white-balance modes.
namespace tavo::ptz::canon {

struct CanonZoom {
  // The step 0..127 whose measured speed is nearest to a normalised zoom speed (1 the fastest).
  static std::int32_t toRawZoomSpeed(double speed);
  // The same step scaled to a camera whose fastest step is `maximum`.
  static std::int32_t toRawZoomSpeed(std::int32_t maximum, double speed);
};

struct CanonFocus {
  static constexpr std::int32_t kMaxPosition = 2048;
  // 0..1; throws std::invalid_argument "Canon focus position must be in the range of 0 to 2048".
  static double toNormalizedPosition(std::int32_t position);
};

enum class WBMode { AUTO, MANUAL, KELVIN, DAYLIGHT, TUNGSTEN, WB_A, WB_B };

// "auto", "daylight", ...
std::string_view valueOf(WBMode mode);
// Ignores letter case; throws std::invalid_argument "Unknown WBMode value: " + text.
WBMode wbModeFromValue(std::string_view text);

}  // namespace tavo::ptz::canon
