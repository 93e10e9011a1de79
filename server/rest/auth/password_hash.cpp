/*
 * Makes and checks password secrets with OpenSSL. hash joins a prefix, the iteration count, a
 * random salt and the derived bytes into one text; parse takes such a text apart again, and
 * matches repeats the derivation with the values found there. isHashed looks at the prefix alone,
 * while isReadable needs the whole text to parse. Nothing is kept between calls.
 */
#include "rest/auth/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/base64.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ParsedHash {
  int iterations = 0;
  Bytes salt;
  Bytes hash;
};

std::optional<ParsedHash> parse(std::string_view secret) {
  if (!secret.starts_with(PasswordHash::kPrefix)) return std::nullopt;
  secret.remove_prefix(PasswordHash::kPrefix.size());
  auto first = secret.find('$');
  if (first == std::string_view::npos) return std::nullopt;
  // The Base64 alphabet has no '$', so two separators split the rest without doubt. In
  // "1000$AAAA$BBBB" they stand at 4 and 9, which gives a salt of 9 - 4 - 1 = 4 characters
  // starting at 5.
  auto second = secret.find('$', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto iterations = parseInteger<int>(secret.substr(0, first));
  auto salt = core::decodeBase64(secret.substr(first + 1, second - first - 1));
  auto hash = core::decodeBase64(secret.substr(second + 1));
  // An empty hash must not pass: matches would then compare zero bytes, and CRYPTO_memcmp reports
  // that as equal for any password.
  if (!iterations || *iterations < 1 || !salt || salt->empty() || !hash || hash->empty()) return std::nullopt;
  return ParsedHash{*iterations, std::move(*salt), std::move(*hash)};
}

Bytes derive(std::string_view password, const Bytes& salt, int iterations, std::size_t length) {
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("Password hash derivation failed");
  }
  return out;
}

Bytes sha256(std::string_view text) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

}  // namespace

std::string PasswordHash::hash(std::string_view password, int iterations) {
  if (iterations < 1) throw std::invalid_argument("A password hash needs at least one iteration");
  Bytes salt(kSaltBytes);
  // RAND_bytes reports success as 1; going on after another result could store a salt that is not
  // random.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("No random salt available for the password hash");
  }
  auto hash = derive(password, salt, iterations, kHashBytes);
  return std::string(kPrefix) + std::to_string(iterations) + "$" + core::encodeBase64(salt) + "$" +
         core::encodeBase64(hash);
}

bool PasswordHash::isHashed(std::string_view secret) {
  return secret.starts_with(kPrefix);
}

bool PasswordHash::isReadable(std::string_view secret) {
  return parse(secret).has_value();
}

bool PasswordHash::matches(std::string_view password, std::string_view secret) {
  if (isHashed(secret)) {
    auto parsed = parse(secret);
    // A damaged hash ends here and is not compared as plain text, so the stored text itself does
    // not work as the password.
    if (!parsed) return false;
    // Deriving as many bytes as the stored hash has keeps the comparison inside both buffers, also
    // for a stored length other than kHashBytes.
    auto derived = derive(password, parsed->salt, parsed->iterations, parsed->hash.size());
    return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
  }
  // Comparing digests keeps the time independent of where the texts differ and of their lengths.
  auto presented = sha256(password);
  auto stored = sha256(secret);
  return CRYPTO_memcmp(presented.data(), stored.data(), presented.size()) == 0;
}

}  // namespace tavo::rest
