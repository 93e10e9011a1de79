/*
 * Fills the server's settings from the configuration and the machine's core count. Fields without
 * a key here, such as the limits and time-outs, keep the defaults of the struct.
 */
#include "http/http_server_settings.h"

#include <algorithm>
#include <thread>

#include "http/tls_files.h"

namespace tavo::http {

int defaultIoThreads() {
  // One per core serves the most connections, but past eight the handlers, not the sockets, are what runs out.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

HttpServerSettings HttpServerSettings::fromConfiguration(const core::Configuration& configuration,
                                                         std::filesystem::path webRoot) {
  HttpServerSettings settings;
  settings.host = configuration.getString("http.host");
  settings.port = static_cast<int>(configuration.getInt("http.port"));
  settings.sslPort = static_cast<int>(configuration.getInt("http.ssl-port"));
  settings.keyStore =
      resolveKeyStorePath(configuration.getString("http.ssl.key-store"), configuration.find("tavosuite.user-dir"));
  settings.keyStorePassword = configuration.getString("http.ssl.key-store-password");
  settings.webRoot = std::move(webRoot);
  settings.ioThreads = defaultIoThreads();
  // The key is optional: the default stays unless it is present.
  if (configuration.find("http.io-threads")) {
    auto threads = configuration.getInt("http.io-threads");
    // Checked before the cast to int, so that an out-of-range number is refused, not narrowed.
    if (threads < 1 || threads > kMaxIoThreads) {
      throw core::ConfigurationError("Configuration key 'http.io-threads' needs a number of threads from 1 to " +
                                     std::to_string(kMaxIoThreads) + ", but has the value '" +
                                     configuration.getString("http.io-threads") + "'");
    }
    settings.ioThreads = static_cast<int>(threads);
  }
  // Two cores give 4 workers, 32 give 16.
  settings.workerThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
  return settings;
}

}  // namespace tavo::http
