/*
 * Converts a user name and password to and from the colon-separated text and JSON, and gives their
 * Base64, masked and hashed forms. An absent part stays distinct from an empty one in JSON, where
 * it is null.
 */
#include "core/user_pass_credentials.h"

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/value_hash.h"

namespace tavo::core {
namespace {

std::int32_t textHash(const std::optional<std::string>& text) {
  return text ? core::hashText(*text) : 0;
}

// A missing key and an explicit null both give an absent part; a number or other non-text value
// throws with the key in the message.
std::optional<std::string> optionalText(const nlohmann::ordered_json& json, const char* key) {
  auto value = json.find(key);
  if (value == json.end() || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw std::invalid_argument(std::string("The credentials' \"") + key + "\" must be a text");
  return value->get<std::string>();
}

}  // namespace

// An absent part and the literal text "null" look the same here, so decode returns the text and
// not an absent part.
std::string UserPassCredentials::encode() const {
  return username_.value_or("null") + ":" + password_.value_or("null");
}

std::string UserPassCredentials::encodeBase64() const {
  return core::encodeBase64(std::string_view(encode()));
}

UserPassCredentials UserPassCredentials::decode(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    // For "admin" the offset is 4, and for an empty text it is -1.
    throw CredentialsParseError("No colon in the username:password input", static_cast<int>(text.size()) - 1);
  }
  // "a:b:c" gives the user "a" and the password "b:c".
  return UserPassCredentials(std::string(text.substr(0, colon)), std::string(text.substr(colon + 1)));
}

// The mask is printed even when there is no password, so the text does not tell whether one is
// set.
std::string UserPassCredentials::toString() const {
  return "UserPassCredentials[username=" + username_.value_or("null") + ", password=" + std::string(kPasswordMask) +
         "]";
}

std::int32_t UserPassCredentials::hashCode() const {
  return core::hashCombine(textHash(username_), textHash(password_));
}

void to_json(nlohmann::ordered_json& json, const UserPassCredentials& credentials) {
  auto text = [](const std::optional<std::string>& value) {
    // A default-constructed JSON value is null, so both keys are written even for absent parts.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
  };
  json = nlohmann::ordered_json::object();
  json["username"] = text(credentials.username());
  json["password"] = text(credentials.password());
}

UserPassCredentials userPassCredentialsFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("Credentials must be a JSON object");
  return UserPassCredentials(optionalText(json, "username"), optionalText(json, "password"));
}

}  // namespace tavo::core
