#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preference_store.h"

namespace tavo::core {

inline constexpr std::size_t kMaxPreferenceKeyLength = 80;
inline constexpr std::size_t kMaxPreferenceValueLength = 8192;
inline constexpr std::size_t kMaxPreferenceNodeNameLength = 80;

// Length in characters as the store counts them: UTF-16 code units of the UTF-8 text.
std::size_t preferenceTextLength(std::string_view text);

// Checks every store implementation applies before taking a key, value or node path; each throws
// std::invalid_argument with a plain message.
void checkPreferenceKey(std::string_view key);
void checkPreferenceValue(std::string_view value);
// The names of an absolute node path ("/a/b" -> {"a", "b"}, "/" -> {}).
std::vector<std::string> splitNodePath(std::string_view path);

// Text forms of stored values: integers in decimal, floats in their shortest form, booleans "true"/"false",
// byte arrays in padded Base64. Parsing yields nullopt for text that is not of the kind asked for.
std::optional<std::int64_t> parsePreferenceLong(std::string_view text);
std::optional<std::int32_t> parsePreferenceInt(std::string_view text);
std::optional<float> parsePreferenceFloat(std::string_view text);
std::optional<double> parsePreferenceDouble(std::string_view text);
std::optional<bool> parsePreferenceBoolean(std::string_view text);

// Typed reads: the caller's default when the key holds nothing or text of another kind.
std::string getString(const PreferenceNode& node, std::string_view key, std::string_view defaultValue);
std::int64_t getLong(const PreferenceNode& node, std::string_view key, std::int64_t defaultValue);
std::int32_t getInt(const PreferenceNode& node, std::string_view key, std::int32_t defaultValue);
float getFloat(const PreferenceNode& node, std::string_view key, float defaultValue);
double getDouble(const PreferenceNode& node, std::string_view key, double defaultValue);
bool getBoolean(const PreferenceNode& node, std::string_view key, bool defaultValue);
std::vector<std::uint8_t> getByteArray(const PreferenceNode& node, std::string_view key,
                                       const std::vector<std::uint8_t>& defaultValue);

void putLong(PreferenceNode& node, std::string_view key, std::int64_t value);
void putInt(PreferenceNode& node, std::string_view key, std::int32_t value);
void putFloat(PreferenceNode& node, std::string_view key, float value);
void putDouble(PreferenceNode& node, std::string_view key, double value);
void putBoolean(PreferenceNode& node, std::string_view key, bool value);
void putByteArray(PreferenceNode& node, std::string_view key, const std::vector<std::uint8_t>& value);

}  // namespace tavo::core
