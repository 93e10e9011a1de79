#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tavo::core {

// Equality, ordering and hashing of the numeric components of value records. Floating components compare by
// bit pattern once every NaN is made the one canonical NaN, so NaN equals NaN and 0.0 differs from -0.0; that
// keeps equality reflexive and consistent with the hash, which plain IEEE comparison is not.

inline std::uint64_t canonicalBits(double value) {
  if (std::isnan(value)) return 0x7ff8000000000000ULL;
  return std::bit_cast<std::uint64_t>(value);
}

inline std::uint32_t canonicalBits(float value) {
  if (std::isnan(value)) return 0x7fc00000U;
  return std::bit_cast<std::uint32_t>(value);
}

inline bool sameValue(double a, double b) {
  return canonicalBits(a) == canonicalBits(b);
}
inline bool sameValue(float a, float b) {
  return canonicalBits(a) == canonicalBits(b);
}

// Total order of doubles: -0.0 below 0.0, NaN above every number (also +Infinity). Answers -1, 0 or 1.
inline int compareValues(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  auto aBits = static_cast<std::int64_t>(canonicalBits(a));
  auto bBits = static_cast<std::int64_t>(canonicalBits(b));
  return aBits == bBits ? 0 : (aBits < bBits ? -1 : 1);
}

// Hashes are 32-bit signed with wrap-around arithmetic, so that they match across every peer that stores them.
inline std::int32_t hashLong(std::int64_t value) {
  auto bits = static_cast<std::uint64_t>(value);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}
inline std::int32_t hashDouble(double value) {
  return hashLong(static_cast<std::int64_t>(canonicalBits(value)));
}
inline std::int32_t hashFloat(float value) {
  return static_cast<std::int32_t>(canonicalBits(value));
}
inline std::int32_t hashBool(bool value) {
  return value ? 1231 : 1237;
}

// Text hashed byte by byte as h = 31 * h + byte, like the other hashes of stored values.
inline std::int32_t hashText(std::string_view text) {
  std::uint32_t hash = 0;
  for (unsigned char c : text) hash = 31 * hash + c;
  return static_cast<std::int32_t>(hash);
}

// h = 31 * h + component, wrapping like a 32-bit signed integer.
inline std::int32_t hashCombine(std::int32_t hash, std::int32_t component) {
  return static_cast<std::int32_t>(31U * static_cast<std::uint32_t>(hash) + static_cast<std::uint32_t>(component));
}

template <typename T>
concept HasHashCode = requires(const T& value) {
  { value.hashCode() } -> std::convertible_to<std::int32_t>;
};

// The component hash of any value a record may hold; an absent optional hashes to 0.
template <typename T>
std::int32_t hashOf(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return hashBool(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return hashDouble(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return hashFloat(value);
  } else if constexpr (std::is_integral_v<T> && sizeof(T) > 4) {
    return hashLong(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int32_t>(value);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<std::int32_t>(value);
  } else if constexpr (HasHashCode<T>) {
    return value.hashCode();
  } else {
    return static_cast<std::int32_t>(std::hash<T>{}(value));
  }
}

template <typename T>
std::int32_t hashOf(const std::optional<T>& value) {
  return value ? hashOf(*value) : 0;
}

// Component equality under the same rule: floating values by canonical bit pattern, everything else by ==.
template <typename T>
bool sameComponent(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return sameValue(a, b);
  } else {
    return a == b;
  }
}

template <typename T>
bool sameComponent(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return !a && !b;
  return sameComponent(*a, *b);
}

// Hash functor for unordered containers of value records: std::unordered_set<PTZPosition, HashCode>.
struct HashCode {
  template <HasHashCode T>
  std::size_t operator()(const T& value) const {
    return static_cast<std::uint32_t>(value.hashCode());
  }
};

}  // namespace tavo::core
