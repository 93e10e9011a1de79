#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavo::http {

// A key store that cannot be created, read or opened with its password.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A relative key store path lies in the user-data folder when one is configured, else in the working folder.
std::filesystem::path resolveKeyStorePath(const std::filesystem::path& configured,
                                          const std::optional<std::string>& userDir);

// Writes a PKCS#12 key store holding a new key and a self-signed certificate for `commonName` (valid ten years,
// with "localhost" and 127.0.0.1 as alternative names), readable by the owner only.
void createSelfSignedKeyStore(const std::filesystem::path& file, const std::string& password,
                              const std::string& commonName = "localhost");

// The server's TLS context from the key store's key, certificate and chain; creates the key store first when
// none exists, so that HTTPS works on a fresh installation.
std::shared_ptr<boost::asio::ssl::context> loadServerTlsContext(const std::filesystem::path& keyStore,
                                                                const std::string& password);

}  // namespace tavo::http
