#pragma once

#include <string>
#include <string_view>

namespace tavo::rest {

// Salted password hashes as the credentials file stores them:
// "$pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" (PBKDF2-HMAC-SHA-256). A stored secret without the
// prefix is the plain password of an older file. Used by BasicAuthFilter.
struct PasswordHash {
  static constexpr std::string_view kPrefix = "$pbkdf2-sha256$";
  static constexpr int kIterations = 200000;
  static constexpr int kSaltBytes = 16;
  static constexpr int kHashBytes = 32;

  // A fresh random salt each call. Throws std::runtime_error when the system has no randomness to give.
  static std::string hash(std::string_view password, int iterations = kIterations);
  // The secret carries the hash prefix (whether or not the rest of it can be read).
  static bool isHashed(std::string_view secret);
  // The secret is a hash whose parameters can be read.
  static bool isReadable(std::string_view secret);
  // Hashed: derived with the stored salt and iterations and compared in constant time; a hash that cannot be read
  // matches nothing. Plain: equal text, compared without an early exit.
  static bool matches(std::string_view password, std::string_view secret);
};

}  // namespace tavo::rest
