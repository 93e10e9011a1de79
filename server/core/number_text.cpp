/*
 * Turns a float or double into its shortest round-trip text. NaN, infinities and zeros get fixed
 * text first. Other values go through std::to_chars in scientific form, whose digits and exponent
 * are split apart and laid out again as plain decimals or with an E exponent.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tavo::core {
namespace {

// Lays out the shortest scientific form that std::to_chars gives ("5.093774e-01") as plain decimals between
// 1e-3 and 1e7 and as "d.dddE-n" outside, always with at least one fraction digit.
std::string layOut(std::string_view scientific) {
  std::string out;
  if (!scientific.empty() && scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  auto ePos = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, ePos)) {
    if (c != '.') digits += c;
  }
  // The exponent text carries a sign and a leading zero, so "-01" becomes -1.
  int exponent = std::atoi(std::string(scientific.substr(ePos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= -3 && exponent < 7) {
    if (exponent < 0) {
      out += "0.";
      // For 5.093774e-01 no zeros are added and the result is 0.5093774; 1e-03 gets two and
      // becomes 0.001.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto integerDigits = static_cast<std::size_t>(exponent) + 1;
      // 1.5e+03 has digits 15, padded to four places for 1500.0, while 1.25e+01 has more digits
      // than places and splits into 12.5.
      if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, integerDigits);
        out += '.';
        out += digits.substr(integerDigits);
      }
    }
    return out;
  }
  out += digits.substr(0, 1);
  out += '.';
  out += digits.size() > 1 ? digits.substr(1) : "0";
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

// A template, so that std::to_chars sees a float as a float; widened to double it would need more
// digits.
template <typename T>
std::string format(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return layOut(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

std::string shortestText(double value) {
  return format(value);
}
std::string shortestText(float value) {
  return format(value);
}

}  // namespace tavo::core
