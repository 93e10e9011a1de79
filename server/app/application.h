#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/configuration.h"
#include "rest/switcher/cut_block_lookup.h"

namespace tavo::http {
class HttpServer;
}
namespace tavo::rest {
class RestApi;
class BasicAuthFilter;
class NetworkConfigurationService;
class SystemResource;
class ProjectResource;
class FaceResource;
class ConfigurationResource;
class OnnxConfigResource;
}  // namespace tavo::rest
namespace tavo::runtime {
class ScheduledThreadPool;
}

namespace tavo::app {

class ServerServices;
struct LiveChannels;

// The composition root: creates every service of the server once, in start-up order, hands each its
// collaborators, opens the ports only when all start-up work has returned, and stops everything in reverse order.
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
  // Authentication and the system resource.
  std::unique_ptr<rest::BasicAuthFilter> authFilter_;
  std::unique_ptr<rest::NetworkConfigurationService> networkConfiguration_;
  std::unique_ptr<rest::SystemResource> systemResource_;
  std::unique_ptr<LiveChannels> liveChannels_;
  // Projects, faces and settings.
  std::unique_ptr<rest::ProjectResource> projectResource_;
  std::unique_ptr<rest::FaceResource> faceResource_;
  std::unique_ptr<rest::ConfigurationResource> configurationResource_;
  std::unique_ptr<rest::OnnxConfigResource> onnxConfigResource_;
  // No camera moves to a preset yet, so no manual cut waits for one.
  rest::NoCutBlock noCutBlock_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
};

}  // namespace tavo::app
