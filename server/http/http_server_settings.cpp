#include "http/http_server_settings.h"

#include <algorithm>
#include <thread>

#include "http/tls_files.h"

namespace tavo::http {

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
  settings.workerThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
  return settings;
}

}  // namespace tavo::http
