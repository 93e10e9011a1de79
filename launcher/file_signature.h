#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace tavo::launcher {

// The key that checks update archives could not be had: no file, not a key, not RSA or not 3072 bits.
class SignatureSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks a file's RSASSA-PKCS1-v1_5 SHA-256 signature with one RSA-3072 public key. There is no built-in key:
// the key comes from a PEM or DER SubjectPublicKeyInfo file named by the launcher's settings.
class FileSignature {
 public:
  static constexpr int kKeyBits = 3072;

  // Throws SignatureSetupError.
  static FileSignature fromKeyFile(const std::filesystem::path& keyFile);

  // Standard Base64, padding optional, nothing outside the alphabet; anything else is false.
  bool verifyFileSignatureBase64(const std::filesystem::path& file, std::string_view signatureBase64) const;
  // False for an unreadable file, a malformed signature or one that does not match.
  bool verifyFileSignature(const std::filesystem::path& file, const std::vector<std::uint8_t>& signature) const;

 private:
  explicit FileSignature(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace tavo::launcher
