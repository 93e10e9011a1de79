/*
 * Builds the calls sent to vMix as plain values: a function name plus a list of named text
 * parameters. Nothing here sends or keeps state, so a caller passes the returned value on to a
 * client itself. Pan values go through one formatter, which works on decimal text so that the
 * digits do not depend on the locale.
 */
#include "switcher/vmix/vmix_functions.h"

#include <charconv>
#include <cmath>

#include "core/logging.h"

namespace tavo::switcher::vmix {
namespace {

std::string fixed(double value, int digits) {
  // The largest double has 309 digits before the point, so sign, point and six decimals still fit.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  return std::string(buffer, result.ptr);
}

// Adds one unit in the last place to the decimal digits of `text` ("-0.99999" gives "-1.00000").
std::string incrementMagnitude(std::string text) {
  for (auto i = text.size(); i-- > 0;) {
    char& c = text[i];
    if (c < '0' || c > '9') continue;
    if (c != '9') {
      ++c;
      return text;
    }
    // A nine turns to zero and the carry moves on to the next digit to the left, stepping over the
    // point.
    c = '0';
  }
  // Reached only when every digit was a nine: "-9.99999" has become "-0.00000", and the 1 goes in
  // behind the sign to give "-10.00000".
  auto firstDigit = text.front() == '-' ? 1U : 0U;
  text.insert(firstDigit, "1");
  return text;
}

}  // namespace

std::string formatPanValue(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  // A tie at the fifth digit is a short binary fraction, so six digits hold it exactly.
  auto six = fixed(value, 6);
  double back = 0;
  std::from_chars(six.data(), six.data() + six.size(), back);
  // 0.015625 reads back equal, so its 5 is dropped and "0.01562" is raised to "0.01563". 0.0156251
  // also prints as "0.015625" but reads back different, so it is no tie and takes the normal
  // rounding below.
  if (six.back() == '5' && back == value) {
    six.pop_back();
    return incrementMagnitude(six);
  }
  return fixed(value, 5);
}

VMixFunction VMixFunctions::cut(std::int32_t mix) {
  return {"Cut", {{"Mix", std::to_string(mix)}}};
}

VMixFunction VMixFunctions::cutDirect(const std::string& input, std::int32_t mix) {
  return {"CutDirect", {{"Input", input}, {"Mix", std::to_string(mix)}}};
}

VMixFunction VMixFunctions::previewInput(const std::string& input, std::int32_t mix) {
  return {"PreviewInput", {{"Input", input}, {"Mix", std::to_string(mix)}}};
}

VMixFunction VMixFunctions::transition(const std::string& effect, std::int64_t durationMillis, const std::string& input,
                                       std::int32_t mix) {
  return {effect, {{"Input", input}, {"Duration", std::to_string(durationMillis)}, {"Mix", std::to_string(mix)}}};
}

VMixFunction VMixFunctions::triggerTransitionButton(std::int32_t number, std::int32_t mix) {
  if (number < 1 || number > 4) {
    static const core::Logger logger("tavo.switcher.vmix");
    logger.warn("Transition number must be between 1 and 4, but was %d. Using default 1.", number);
    number = 1;
  }
  return {"Transition" + std::to_string(number), {{"Mix", std::to_string(mix)}}};
}

VMixFunction VMixFunctions::setPanX(const std::string& input, double value) {
  return {"SetPanX", {{"Input", input}, {"Value", formatPanValue(value)}}};
}

VMixFunction VMixFunctions::setPanY(const std::string& input, double value) {
  return {"SetPanY", {{"Input", input}, {"Value", formatPanValue(value)}}};
}

VMixFunction VMixFunctions::setLayerPanX(const std::string& input, std::int32_t layer, double value) {
  return {"SetLayer" + std::to_string(layer) + "PanX", {{"Input", input}, {"Value", formatPanValue(value)}}};
}

VMixFunction VMixFunctions::setLayerPanY(const std::string& input, std::int32_t layer, double value) {
  return {"SetLayer" + std::to_string(layer) + "PanY", {{"Input", input}, {"Value", formatPanValue(value)}}};
}

VMixFunction VMixFunctions::swapLayerAnimated(const std::string& input, std::int32_t layerA, std::int32_t layerB) {
  // Both layers travel in the single Value parameter, so layers 1 and 2 give "1,2,50".
  return {"SwapLayerAnimated",
          {{"Input", input}, {"Value", std::to_string(layerA) + "," + std::to_string(layerB) + ",50"}}};
}

}  // namespace tavo::switcher::vmix
