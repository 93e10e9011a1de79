#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/configuration.h"

namespace tavo::http {
class HttpServer;
}
namespace tavo::rest {
class RestApi;
}

namespace tavo::app {

class ServerServices;

// The process around the composition root: builds ServerServices, runs its start-up event, lets its modules
// register their REST resources, opens the ports only when all start-up work has returned, and stops everything
// in reverse order.
class Application {
 public:
  explicit Application(core::Configuration configuration);
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Starts, then blocks until requestStop() (or SIGINT/SIGTERM through main); returns the process exit status:
  // 0 after an orderly stop, 1 when a port cannot be bound.
  int run();
  void requestStop();

  // Start-up and stop on their own, for tests (ports 0 give ephemeral ports). start() throws what run() reports.
  void start();
  void stop();
  // The bound ports once started.
  std::uint16_t httpPort() const;
  std::uint16_t httpsPort() const;

  // "debug" or "release".
  static const char* buildKind();
  // The browser interface's files: <tavosuite.runtime-dir>/web when it exists, else the source tree's web/.
  static std::filesystem::path webRoot(const core::Configuration& configuration);

 private:
  core::Configuration configuration_;
  std::unique_ptr<ServerServices> services_;
  std::unique_ptr<http::HttpServer> httpServer_;
  std::unique_ptr<rest::RestApi> restApi_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
};

}  // namespace tavo::app
