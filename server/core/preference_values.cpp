/*
 * Converts typed settings to and from the text that a PreferenceNode holds, and checks the length
 * and content of keys, values and node paths. A typed read fetches the text, parses it strictly
 * and falls back to the caller's default if either step yields nothing; a typed write formats the
 * value and hands it to the node's put. The put functions run no check themselves and rely on the
 * store for that. Nothing here keeps state between calls.
 */
#include "core/preference_values.h"

#include <charconv>
#include <stdexcept>

#include "core/base64.h"
#include "core/java_text.h"

namespace tavo::core {
namespace {

// Folds only the ASCII letters of the first argument, so the second must already be in lower case:
// an upper-case letter there can never match.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerCase[i]) return false;
  }
  return true;
}

// Strict decimal parse for both integer widths. No blanks are trimmed, so " 7" is refused here
// although parseFloating takes it.
template <typename T>
std::optional<T> parseInteger(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is removed first. The look at the next
  // character keeps "+-7" from then being read as -7.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  auto end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value, 10);
  // The whole text must be consumed: for "7L" the parse succeeds with 7 but stops at the L, so the
  // result is refused. A number too large for T arrives here as an error code, not as a wrapped
  // value.
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Same plan as parseInteger, but surrounding ASCII blanks are dropped first, so " 7" gives 7.
template <typename T>
std::optional<T> parseFloating(std::string_view text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  auto end = text.data() + text.size();
  // The general format takes both "0.5" and "1.0E-4", and also NaN and infinity in words. It knows
  // no hexadecimal prefix: "0x10" stops after the 0 and fails the end check below.
  auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

void checkNoNul(std::string_view text, const char* what) {
  if (text.find('\0') != std::string_view::npos) {
    throw std::invalid_argument(std::string(what) + " must not contain the character U+0000");
  }
}

}  // namespace

// Counts lead bytes and skips the rest, without validating the UTF-8. The three bytes E2 82 AC
// count as 1, the four bytes F0 9F 98 80 as 2.
std::size_t preferenceTextLength(std::string_view text) {
  std::size_t length = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    length += byte >= 0xF0 ? 2 : 1;       // a four-byte sequence is a surrogate pair
  }
  return length;
}

void checkPreferenceKey(std::string_view key) {
  // The limit is in UTF-16 units, not bytes: 80 three-byte characters take 240 bytes and still
  // pass.
  if (preferenceTextLength(key) > kMaxPreferenceKeyLength) {
    throw std::invalid_argument("Key too long: " + std::string(key.substr(0, 40)) + "...");
  }
  checkNoNul(key, "A preference key");
}

void checkPreferenceValue(std::string_view value) {
  if (preferenceTextLength(value) > kMaxPreferenceValueLength) {
    throw std::invalid_argument("Value too long: " + std::to_string(preferenceTextLength(value)) +
                                " characters, at most " + std::to_string(kMaxPreferenceValueLength));
  }
  checkNoNul(value, "A preference value");
}

std::vector<std::string> splitNodePath(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    throw std::invalid_argument("Node path must start with '/': " + std::string(path));
  }
  checkNoNul(path, "A node path");
  std::vector<std::string> names;
  // The root has no names. Without this return the loop would find an empty name after the slash
  // and throw.
  if (path.size() == 1) return names;
  std::size_t start = 1;
  while (true) {
    auto slash = path.find('/', start);
    auto name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Catches doubled and trailing slashes alike. For "/a/" the second round starts at the end of
    // the path, finds no slash and gets an empty name.
    if (name.empty()) throw std::invalid_argument("Node path has an empty name: " + std::string(path));
    if (preferenceTextLength(name) > kMaxPreferenceNodeNameLength) {
      throw std::invalid_argument("Node name too long in path " + std::string(path));
    }
    names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

std::optional<std::int64_t> parsePreferenceLong(std::string_view text) {
  return parseInteger<std::int64_t>(text);
}
std::optional<std::int32_t> parsePreferenceInt(std::string_view text) {
  return parseInteger<std::int32_t>(text);
}
std::optional<float> parsePreferenceFloat(std::string_view text) {
  return parseFloating<float>(text);
}
std::optional<double> parsePreferenceDouble(std::string_view text) {
  return parseFloating<double>(text);
}

// Other words give nullopt rather than false, so that getBoolean can tell "yes" from "false" and
// use the caller's default.
std::optional<bool> parsePreferenceBoolean(std::string_view text) {
  if (equalsIgnoringCase(text, "true")) return true;
  if (equalsIgnoringCase(text, "false")) return false;
  return std::nullopt;
}

std::string getString(const PreferenceNode& node, std::string_view key, std::string_view defaultValue) {
  auto text = node.get(key);
  return text ? *text : std::string(defaultValue);
}

std::int64_t getLong(const PreferenceNode& node, std::string_view key, std::int64_t defaultValue) {
  auto text = node.get(key);
  // Two separate fallbacks: no text under the key, and text that does not parse.
  return text ? parsePreferenceLong(*text).value_or(defaultValue) : defaultValue;
}

std::int32_t getInt(const PreferenceNode& node, std::string_view key, std::int32_t defaultValue) {
  auto text = node.get(key);
  // A number stored by putLong that does not fit 32 bits, such as 2147483648, reads as the default
  // here, not as a truncated value.
  return text ? parsePreferenceInt(*text).value_or(defaultValue) : defaultValue;
}

float getFloat(const PreferenceNode& node, std::string_view key, float defaultValue) {
  auto text = node.get(key);
  return text ? parsePreferenceFloat(*text).value_or(defaultValue) : defaultValue;
}

double getDouble(const PreferenceNode& node, std::string_view key, double defaultValue) {
  auto text = node.get(key);
  return text ? parsePreferenceDouble(*text).value_or(defaultValue) : defaultValue;
}

bool getBoolean(const PreferenceNode& node, std::string_view key, bool defaultValue) {
  auto text = node.get(key);
  return text ? parsePreferenceBoolean(*text).value_or(defaultValue) : defaultValue;
}

std::vector<std::uint8_t> getByteArray(const PreferenceNode& node, std::string_view key,
                                       const std::vector<std::uint8_t>& defaultValue) {
  auto text = node.get(key);
  if (!text) return defaultValue;
  auto bytes = decodeBase64(*text);
  return bytes ? *bytes : defaultValue;
}

void putLong(PreferenceNode& node, std::string_view key, std::int64_t value) {
  node.put(key, std::to_string(value));
}
void putInt(PreferenceNode& node, std::string_view key, std::int32_t value) {
  node.put(key, std::to_string(value));
}
void putFloat(PreferenceNode& node, std::string_view key, float value) {
  // The value stays a float up to the formatting: 0.3f is stored as "0.3", while widened to double
  // it would be 0.30000001192092896.
  node.put(key, textOf(value));
}
void putDouble(PreferenceNode& node, std::string_view key, double value) {
  node.put(key, textOf(value));
}
void putBoolean(PreferenceNode& node, std::string_view key, bool value) {
  node.put(key, value ? "true" : "false");
}
void putByteArray(PreferenceNode& node, std::string_view key, const std::vector<std::uint8_t>& value) {
  // Base64 turns every 3 bytes into 4 characters, so the value limit of 8192 characters leaves
  // room for 6144 bytes.
  node.put(key, encodeBase64(value));
}

}  // namespace tavo::core
