#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/enum_names.h"
#include "core/java_text.h"

// The shared machinery of the stored value records (settings patches, preset commands, settings records): one list
// of a record's components drives its equality, hash, text form and JSON form, so a component is named once.
namespace tavo::records {

// Specialised for each record: kName (the record name of the text form), fields() (the components in declaration
// order, matching the record's all-components constructor), and for polymorphic records kType (the discriminator).
// kOpen and kClose may replace the brackets of the text form.
template <class T>
struct RecordShape;

// Enumerations take part through their core::EnumNames table.
using core::enumFromName;
using core::enumName;
using core::EnumNames;

template <class Getter>
struct Component {
  std::string_view name;
  Getter get;
};

template <class Getter>
constexpr Component<Getter> component(std::string_view name, Getter get) {
  return {name, get};
}

template <class T>
concept Record = requires {
  RecordShape<T>::fields();
};

template <class T>
concept PolymorphicRecord = Record<T> && requires {
  RecordShape<T>::kType;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <class R, class C>
using ComponentValue = std::remove_cvref_t<std::invoke_result_t<decltype(C::get), const R&>>;

// Calls fn(component) for each component of R, in order.
template <Record R, class Fn>
void forEachComponent(Fn&& fn) {
  std::apply([&](const auto&... components) { (fn(components), ...); }, RecordShape<R>::fields());
}

namespace detail {

template <class F>
auto canonicalBits(F value) {
  using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
  return std::bit_cast<Bits>(std::isnan(value) ? std::numeric_limits<F>::quiet_NaN() : value);
}

}  // namespace detail

// Value equality of the stored records: floating-point components by bit pattern with one canonical NaN.
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return detail::canonicalBits(a) == detail::canonicalBits(b);
  } else if constexpr (IsOptional<T>::value) {
    return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
  } else if constexpr (IsVector<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (IsVariant<T>::value) {
    return a.index() == b.index() &&
           std::visit([&](const auto& left) { return sameValue(left, std::get<std::decay_t<decltype(left)>>(b)); }, a);
  } else if constexpr (Record<T>) {
    bool same = true;
    forEachComponent<T>([&](const auto& c) { same = same && sameValue(std::invoke(c.get, a), std::invoke(c.get, b)); });
    return same;
  } else {
    return a == b;
  }
}

// A hash that agrees with sameValue; records combine their components in order as h = 31 * h + component hash.
template <class T>
std::size_t valueHash(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1231 : 1237;
  } else if constexpr (std::is_floating_point_v<T>) {
    const auto bits = static_cast<std::uint64_t>(detail::canonicalBits(value));
    return static_cast<std::size_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return std::hash<T>{}(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? valueHash(*value) : 0;
  } else if constexpr (IsVector<T>::value) {
    std::size_t h = 1;
    for (const auto& element : value) h = 31 * h + valueHash(element);
    return h;
  } else if constexpr (IsVariant<T>::value) {
    return 31 * value.index() + std::visit([](const auto& alternative) { return valueHash(alternative); }, value);
  } else if constexpr (Record<T>) {
    std::size_t h = 0;
    forEachComponent<T>([&](const auto& c) { h = 31 * h + valueHash(std::invoke(c.get, value)); });
    return h;
  } else {
    return std::hash<T>{}(value);
  }
}

// The text form for log lines: Name[component=value, ...], absent values as null, numbers as Java writes them.
template <class T>
void appendText(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    out += core::formatDouble(value);
  } else if constexpr (std::is_same_v<T, float>) {
    out += core::formatFloat(value);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (core::NamedEnum<T>) {
    out += enumName(value);
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    out += std::string_view(value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      appendText(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      appendText(out, value[i]);
    }
    out += ']';
  } else if constexpr (IsVariant<T>::value) {
    std::visit([&](const auto& alternative) { appendText(out, alternative); }, value);
  } else {
    static_assert(Record<T>, "no text form for this type");
    using Shape = RecordShape<T>;
    out += Shape::kName;
    if constexpr (requires { Shape::kOpen; }) {
      out += Shape::kOpen;
    } else {
      out += '[';
    }
    bool first = true;
    forEachComponent<T>([&](const auto& c) {
      if (!first) out += ", ";
      first = false;
      out += c.name;
      out += '=';
      appendText(out, std::invoke(c.get, value));
    });
    if constexpr (requires { Shape::kClose; }) {
      out += Shape::kClose;
    } else {
      out += ']';
    }
  }
}

template <class T>
std::string toText(const T& value) {
  std::string out;
  appendText(out, value);
  return out;
}

// A hash functor for unordered containers keyed by record values.
struct ValueHash {
  template <class T>
  std::size_t operator()(const T& value) const {
    return valueHash(value);
  }
};

}  // namespace tavo::records
