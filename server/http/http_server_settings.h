#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/configuration.h"

namespace tavo::http {

inline constexpr int kMaxIoThreads = 256;
// The request line and headers of one request together.
inline constexpr std::size_t kDefaultMaxHeaderBytes = 16 * 1024;
// The number of cores, at most 8.
int defaultIoThreads();

// Everything the HTTP server is started with. Ports may be 0 for an ephemeral port (tests).
struct HttpServerSettings {
  std::string host = "0.0.0.0";
  int port = 8080;
  bool tlsEnabled = true;
  int sslPort = 8443;
  std::filesystem::path keyStore = "keystore.p12";
  std::string keyStorePassword;
  std::filesystem::path webRoot;  // empty: no static files
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
  // All bodies being read or handled at once; a request that would pass it is answered 503.
  std::size_t maxBodyBytesInFlight = 128 * 1024 * 1024;
  std::size_t maxHeaderBytes = kDefaultMaxHeaderBytes;
  std::chrono::milliseconds idleTimeout{60'000};    // waiting for the next request of a kept-alive connection
  std::chrono::milliseconds headerTimeout{10'000};  // from its first byte to the end of its header (and TLS setup)
  std::chrono::milliseconds bodyTimeout{60'000};
  std::chrono::milliseconds webSocketIdleTimeout{60'000};  // pings keep a quiet but live client
  std::chrono::milliseconds stopGrace{1'000};              // how long a stop waits for connections to close
  int ioThreads =
      defaultIoThreads();  // each runs its own share of the connections; the port is accepted on a thread of its own
  int workerThreads = 8;
  // Routes that wait on a peer for seconds (Blocking::Long) run on threads of their own, so that they never hold
  // the workers; beyond `maxWaitingRequests` at once (queued included) they are answered 503.
  int waitingThreads = 16;
  std::size_t maxWaitingRequests = 64;

  // From the keys http.host, http.port, http.ssl-port, http.ssl.key-store (relative: in tavosuite.user-dir),
  // http.ssl.key-store-password and http.io-threads (by default defaultIoThreads()).
  static HttpServerSettings fromConfiguration(const core::Configuration& configuration, std::filesystem::path webRoot);

  bool operator==(const HttpServerSettings&) const = default;
};

}  // namespace tavo::http
