#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server_settings.h"
#include "http/router.h"

namespace tavo::http {

// One or more listening ports could not be bound (taken, or no permission).
class PortBindError : public std::runtime_error {
 public:
  PortBindError(std::vector<int> ports, const std::string& reason);
  const std::vector<int>& ports() const { return ports_; }
  const std::string& reason() const { return reason_; }

 private:
  std::vector<int> ports_;
  std::string reason_;
};

class Listener;
class ConnectionRegistry;
struct ServerContext;

// The server's HTTP facility: HTTP/1.1 with keep-alive on one port and TLS on another, a worker pool for the
// handlers, static files of the browser interface from the web root, push streams and WebSockets. The composition
// root creates it, every REST resource, stream and WebSocket endpoint registers on router() before start(), and
// stop() closes every connection and joins every thread.
class HttpServer {
 public:
  explicit HttpServer(HttpServerSettings settings);
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  Router& router() { return router_; }
  const HttpServerSettings& settings() const { return settings_; }

  // Loads (or first creates) the key store, binds both ports and starts serving. Throws PortBindError when a port
  // is taken, TlsError when the key store cannot be used; nothing keeps running then.
  void start();
  // Stops accepting, closes every connection (streams and WebSockets included), waits for running handlers and
  // joins all threads. Idempotent.
  void stop();
  bool isRunning() const { return running_; }

  // The bound ports (the real ones when 0 was asked for); 0 before start and for a disabled TLS port.
  std::uint16_t httpPort() const { return httpPort_; }
  std::uint16_t httpsPort() const { return httpsPort_; }

 private:
  void releaseAll();

  HttpServerSettings settings_;
  Router router_;
  std::unique_ptr<ConnectionRegistry> connections_;
  struct Runtime;
  std::unique_ptr<Runtime> runtime_;
  std::uint16_t httpPort_ = 0;
  std::uint16_t httpsPort_ = 0;
  bool running_ = false;
};

}  // namespace tavo::http
