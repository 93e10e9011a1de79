#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavo::core {

// A "username:password" text without a colon; `errorOffset` is where the parse gave up (length - 1).
class CredentialsParseError : public std::runtime_error {
 public:
  CredentialsParseError(const std::string& message, int errorOffset)
      : std::runtime_error(message), errorOffset_(errorOffset) {}
  int errorOffset() const { return errorOffset_; }

 private:
  int errorOffset_;
};

// A user name and password: the MJPEG camera input logs in with one (Basic and Digest), and the REST API keeps
// its single user in one. Either part may be absent (null in JSON). The text form masks the password, so log
// lines show credentials only through it. Immutable value.
class UserPassCredentials {
 public:
  static constexpr std::string_view kPasswordMask = "****";

  UserPassCredentials(std::optional<std::string> username, std::optional<std::string> password)
      : username_(std::move(username)), password_(std::move(password)) {}

  const std::optional<std::string>& username() const { return username_; }
  const std::optional<std::string>& password() const { return password_; }

  // "user:password", an absent part written as null.
  std::string encode() const;
  // Base64 of the UTF-8 bytes of encode(): the credential of an HTTP Basic Authorization header.
  std::string encodeBase64() const;
  // Splits at the first colon only: the password may hold colons or be empty. CredentialsParseError
  // "No colon in the username:password input" when there is none.
  static UserPassCredentials decode(std::string_view text);

  // "UserPassCredentials[username=admin, password=****]".
  std::string toString() const;

  std::int32_t hashCode() const;
  bool operator==(const UserPassCredentials&) const = default;

 private:
  std::optional<std::string> username_;
  std::optional<std::string> password_;
};

// {"username": ..., "password": ...}; the reader takes a missing or null key as absent and fails with
// std::invalid_argument for a value that is no text.
void to_json(nlohmann::ordered_json& json, const UserPassCredentials& credentials);
UserPassCredentials userPassCredentialsFromJson(const nlohmann::ordered_json& json);

}  // namespace tavo::core
