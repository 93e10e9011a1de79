/*
 * Turns floating-point numbers into text in three steps: std::to_chars supplies the digits, they
 * are split into a digit string and an exponent, and layOut arranges these as plain or exponent
 * notation. Signs, zeros and non-finite values are settled in format, so the helpers beneath it
 * see only positive finite magnitudes.
 */
#include "core/java_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tavo::core {
namespace {

// Significant digits without trailing zeros and the decimal exponent of the first digit: 1234.5 -> "12345", 3.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// A negative precision asks for the shortest digits that read back; otherwise it is the number of
// digits after the point, so 1 gives two significant digits.
template <typename T>
Decimal toDecimal(T value, int precision) {
  char buffer[64];
  auto result = precision < 0
                    ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                    : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  auto e = text.find('e');
  Decimal decimal;
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') decimal.digits += c;
  }
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  auto exponentText = text.substr(e + 1);
  // from_chars accepts a minus sign but no plus, which to_chars writes for exponents from 0 up.
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), decimal.exponent);
  return decimal;
}

// Rebuilds the number with a whole-number mantissa: digits "12345" with exponent 3 become
// "12345e-1", as 3 - 5 + 1 = -1.
template <typename T>
bool readsBackAs(const Decimal& decimal, T value) {
  std::string text =
      decimal.digits + "e" + std::to_string(decimal.exponent - static_cast<int>(decimal.digits.size()) + 1);
  T parsed{};
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  return result.ec == std::errc() && parsed == value;
}

// The shortest decimal that reads back; when a single digit suffices, the closest decimal of at most two digits
// that still reads back wins (the smallest subnormals print as "4.9E-324" rather than "5.0E-324").
template <typename T>
Decimal shortestDecimal(T magnitude) {
  Decimal shortest = toDecimal(magnitude, -1);
  if (shortest.digits.size() == 1) {
    Decimal twoDigits = toDecimal(magnitude, 1);
    if (readsBackAs(twoDigits, magnitude)) return twoDigits;
  }
  return shortest;
}

// Plain examples: "12" with exponent 3 gives "1200.0", "12345" with 3 gives "1234.5", and "5" with
// -3 gives "0.005".
std::string layOut(const Decimal& decimal, bool plain) {
  const std::string& d = decimal.digits;
  const int n = static_cast<int>(d.size());
  std::string text;
  if (!plain) {
    text += d[0];
    text += '.';
    text += n > 1 ? d.substr(1) : "0";
    text += 'E';
    text += std::to_string(decimal.exponent);
  } else if (decimal.exponent >= 0) {
    const int integerDigits = decimal.exponent + 1;
    if (n <= integerDigits) {
      text = d + std::string(static_cast<std::size_t>(integerDigits - n), '0') + ".0";
    } else {
      text = d.substr(0, static_cast<std::size_t>(integerDigits)) + "." +
             d.substr(static_cast<std::size_t>(integerDigits));
    }
  } else {
    text = "0." + std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') + d;
  }
  return text;
}

template <typename T>
std::string format(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero compares equal to zero and is not below it, so only signbit can tell its sign.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const T magnitude = std::abs(value);
  const bool plain = magnitude >= static_cast<T>(1e-3) && magnitude < static_cast<T>(1e7);
  std::string text = layOut(shortestDecimal(magnitude), plain);
  return value < 0 ? "-" + text : text;
}

}  // namespace

std::string formatDouble(double value) {
  return format(value);
}

std::string formatFloat(float value) {
  return format(value);
}

// Parses formatFloat's text back as a double; from_chars by default reads both the plain and the
// exponent layout.
double floatAsShortestDouble(float value) {
  if (!std::isfinite(value)) return value;
  auto text = formatFloat(value);
  double widened = value;
  std::from_chars(text.data(), text.data() + text.size(), widened);
  return widened;
}

}  // namespace tavo::core
