#include "launcher/file_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

#include "core/base64.h"

namespace tavo::launcher {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

FileSignature FileSignature::fromKeyFile(const std::filesystem::path& keyFile) {
  std::ifstream in(keyFile, std::ios::binary);
  if (!in) throw SignatureSetupError("Cannot read the update key " + keyFile.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EVP_PKEY* key = nullptr;
  if (bytes.find("-----BEGIN PUBLIC KEY-----") != std::string::npos) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                  BIO_free);
    key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  } else {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    key = d2i_PUBKEY(nullptr, &data, static_cast<long>(bytes.size()));
  }
  if (key == nullptr) throw SignatureSetupError("The update key " + keyFile.string() + " is no public key");
  std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
  if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) throw SignatureSetupError("The update key is not an RSA key");
  if (EVP_PKEY_get_bits(key) != kKeyBits) {
    throw SignatureSetupError("The update key has " + std::to_string(EVP_PKEY_get_bits(key)) + " bits, not 3072");
  }
  return FileSignature(std::move(owned));
}

bool FileSignature::verifyFileSignatureBase64(const std::filesystem::path& file,
                                              std::string_view signatureBase64) const {
  auto signature = core::decodeBase64WithOptionalPadding(signatureBase64);
  return signature && verifyFileSignature(file, *signature);
}

bool FileSignature::verifyFileSignature(const std::filesystem::path& file,
                                        const std::vector<std::uint8_t>& signature) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* keyContext = nullptr;
  if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> chunk(kChunkBytes);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0 && EVP_DigestVerifyUpdate(context.get(), chunk.data(), n) != 1) return false;
  }
  if (in.bad()) return false;
  return EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
}

}  // namespace tavo::launcher
