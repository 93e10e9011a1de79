#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavo::core {

// Text forms of numbers as the browser interface, stored JSON and log lines expect them: the shortest decimal
// that reads back to the same value, laid out the way Java prints doubles and floats ("7.0", "0.1", "1.0E-4",
// "1.0E7", "NaN", "-Infinity", "-0.0"). Plain decimal for 1e-3 <= |x| < 1e7, otherwise "d.dddE[-]n".
std::string formatDouble(double value);
// A float in its own shortest form ("0.5093774"), never widened to double first.
std::string formatFloat(float value);
// The double nearest to the float's shortest form (0.3f gives 0.3, not 0.30000001192092896), for writers that
// only know doubles, such as JSON documents; non-finite values stay as they are.
double floatAsShortestDouble(float value);

template <typename T>
concept HasToString = requires(const T& value) {
  { value.toString() } -> std::convertible_to<std::string>;
};

template <typename T>
concept HasFreeToString = requires(const T& value) {
  { toString(value) } -> std::convertible_to<std::string>;
};

// The text of one component of a record: numbers as above, flags as "true"/"false", texts as they are, an absent
// optional as "null", lists as "[a, b]", anything with toString() (member or found by argument lookup) through it.
template <typename T>
std::string textOf(const T& value);

template <typename T>
std::string textOf(const std::optional<T>& value) {
  return value ? textOf(*value) : std::string("null");
}

template <typename T>
std::string textOf(const std::vector<T>& values) {
  std::string text = "[";
  text.reserve(2 + values.size() * 64);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += textOf(values[i]);
  }
  text += ']';
  return text;
}

template <typename T>
std::string textOf(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    return formatDouble(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return formatFloat(value);
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (HasToString<T>) {
    return value.toString();
  } else {
    static_assert(HasFreeToString<T>, "no text form for this type");
    return toString(value);
  }
}

// Builds the text form of a value record, "Name[a=1, b=x]":
//   return RecordText("PTZPosition").add("pan", pan_).add("tilt", tilt_).str();
class RecordText {
 public:
  explicit RecordText(std::string_view name, char open = '[', char close = ']') : close_(close) {
    text_.reserve(name.size() + 120);  // a record's text is built field by field: one allocation, not one per doubling
    text_ += name;
    text_ += open;
  }

  template <typename T>
  RecordText& add(std::string_view field, const T& value) {
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += field;
    text_ += '=';
    text_ += textOf(value);
    return *this;
  }

  std::string str() const { return text_ + close_; }

 private:
  std::string text_;
  char close_;
  bool first_ = true;
};

}  // namespace tavo::core
