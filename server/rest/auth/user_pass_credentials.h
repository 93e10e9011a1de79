#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavo::rest {

// A user name and a password for HTTP authentication, as the configuration resource receives them for the
// API's own credentials. No checks of its own.
struct UserPassCredentials {
  std::string username;
  std::string password;

  bool operator==(const UserPassCredentials&) const = default;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(UserPassCredentials, username, password)

}  // namespace tavo::rest
