#include "db_model/java_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tavo::core {
namespace {

template <class Number>
std::string javaText(Number value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, e.g. "-1.2345e-04".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)).find('.') == std::string_view::npos) {
    // The text shows two digits anyway, so Java takes the two-digit decimal nearest to the value ("4.9E-324").
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 1);
  }
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = scientific.front() == '-';
  if (negative) scientific.remove_prefix(1);
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  if (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= -3 && exponent < 7) {
    const int integerDigits = exponent + 1;
    if (integerDigits <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-integerDigits), '0') + digits;
    } else if (static_cast<std::size_t>(integerDigits) >= digits.size()) {
      out += digits + std::string(static_cast<std::size_t>(integerDigits) - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(integerDigits)) + "." +
             digits.substr(static_cast<std::size_t>(integerDigits));
    }
  } else {
    out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + std::to_string(exponent);
  }
  return out;
}

}  // namespace

std::string formatDouble(double value) {
  return javaText(value);
}

std::string formatFloat(float value) {
  return javaText(value);
}

}  // namespace tavo::core
