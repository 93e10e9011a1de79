/*
 * Converts between the camera's own scales and the values used by the controller. Zoom speeds are
 * looked up backwards in a table of step and speed pairs, then scaled for cameras with a different
 * fastest step. Focus positions are checked and divided, and white-balance modes share one text
 * table for both directions.
 */
#include "ptz/canon/canon_values.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/int_conversion.h"
#include "core/linear_interpolator.h"
#include "net/http_message.h"

namespace tavo::ptz::canon {
namespace {

// Paired by index with kSpeeds, so both need the same length and order. Steps go by one up to 15
// and by four after that; the speeds rise throughout, which gives each speed a single step on the
// way back.
constexpr std::array<double, 44> kSteps = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,
                                           15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59,  63,  67,  71,
                                           75, 79, 83, 87, 91, 95, 99, 103, 107, 111, 115, 119, 123, 127};
constexpr std::array<double, 44> kSpeeds = {
    0.020846311574124775, 0.021406568101455702, 0.021950566636879755, 0.02251586484236275, 0.02302334597448387,
    0.02356627236280301,  0.024107447075125656, 0.025137493580068077, 0.025611520819273117, 0.026142169169186276,
    0.026670118053028602, 0.027632925626519533, 0.028090087415073364, 0.02905386779789885,  0.029531354289573698,
    0.030442185017059472, 0.03404932026328274,  0.03745014151387925,  0.041642840273612425, 0.04605911273780643,
    0.05108215550008543,  0.05692138681399627,  0.06446902967378101,  0.0715263561005302,   0.08144466475880449,
    0.09470576281298734,  0.1177086594858822,   0.13413524765174611,  0.15303335219524503,  0.17569413368457354,
    0.20477232703836346,  0.23775985013665546,  0.2610128701641527,   0.304853315461052,    0.3458972005504065,
    0.39652796205846297,  0.45334719977965515,  0.5133445447070494,   0.5564422999781227,   0.6537964316693936,
    0.7343291954703304,   0.8120444325237428,   0.8941528999377597,   1.0};

constexpr std::int32_t kFastestStep = 127;

const core::LinearInterpolator& zoomTable() {
  static const core::LinearInterpolator table(kSteps, kSpeeds);
  return table;
}

// Indexed by the numeric value of WBMode, so the order here must follow the enum; valueOf() and
// wbModeFromValue() both rely on it.
constexpr std::array<std::string_view, 7> kWbValues = {"auto",     "manual", "kelvin", "daylight",
                                                      "tungsten", "wb_a",   "wb_b"};

}  // namespace

std::int32_t CanonZoom::toRawZoomSpeed(double speed) {
  // A speed of 0.5 falls between 0.4533 at step 99 and 0.5133 at step 103, which gives 102.1 and
  // so step 102. The clamp keeps the result within the table's steps.
  return std::clamp(core::roundToInt(zoomTable().inverse(speed)), 0, kFastestStep);
}

std::int32_t CanonZoom::toRawZoomSpeed(std::int32_t maximum, double speed) {
  auto step = toRawZoomSpeed(speed);
  if (maximum == kFastestStep) return step;
  // For a maximum of 15, step 34 becomes 15 / 127.0 * 34 = 4.02, so 4. std::max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow; a maximum of zero or
  // less gives 0.
  return std::clamp(core::roundToInt(maximum / 127.0 * step), 0, std::max(maximum, 0));
}

double CanonFocus::toNormalizedPosition(std::int32_t position) {
  if (position < 0 || position > kMaxPosition) {
    throw std::invalid_argument("Canon focus position must be in the range of 0 to 2048");
  }
  return position / 2048.0;
}

std::string_view valueOf(WBMode mode) {
  return kWbValues[static_cast<std::size_t>(mode)];
}

WBMode wbModeFromValue(std::string_view text) {
  for (std::size_t i = 0; i < kWbValues.size(); ++i) {
    if (net::equalsIgnoringCase(kWbValues[i], text)) return static_cast<WBMode>(i);
  }
  throw std::invalid_argument("Unknown WBMode value: " + std::string(text));
}

}  // namespace tavo::ptz::canon
