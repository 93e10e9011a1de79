#pragma once

// Helpers of the update tests: RSA key pairs made at run time (only the public half is ever written) and zip
// archives built with libzip.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "launcher/test_support.h"

namespace tavo::launcher::test {

struct KeyPair {
  explicit KeyPair(int bits = 3072) : key(EVP_RSA_gen(bits), EVP_PKEY_free) {}
  void writePublic(const std::filesystem::path& file) const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "w"), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
  }
  std::string signBase64(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSignUpdate(context.get(), bytes.data(), bytes.size());
    std::size_t size = 0;
    EVP_DigestSignFinal(context.get(), nullptr, &size);
    std::vector<std::uint8_t> signature(size);
    EVP_DigestSignFinal(context.get(), signature.data(), &size);
    signature.resize(size);
    return core::encodeBase64(signature);
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

// One key per test program: making RSA-3072 keys takes a while.
inline const KeyPair& updateKey() {
  static const KeyPair pair;
  return pair;
}

struct ZipEntry {
  std::string name;
  std::string content;  // a name ending in "/" is a folder
  std::uint32_t mode = 0100644;
  bool utf8Name = true;  // false: the name stored as its bytes, flagged UTF-8 only when they are
};

// Writes the archive to `file` and returns its bytes.
inline std::string makeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& entry : entries) {
    if (entry.name.ends_with("/")) {
      zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    auto* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    auto index =
        zip_file_add(archive, entry.name.c_str(), source, entry.utf8Name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, entry.mode << 16);
  }
  zip_close(archive);
  return readText(file);
}

}  // namespace tavo::launcher::test
