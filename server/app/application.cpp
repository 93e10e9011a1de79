#include "app/application.h"

#include "app/process_clock.h"
#include "app/server_services.h"
#include "core/logging.h"
#include "http/http_server.h"
#include "rest/rest_api.h"

namespace tavo::app {
namespace {
const core::Logger& log() {
  static const core::Logger logger("tavo.app");
  return logger;
}

std::string joinPorts(const std::vector<int>& ports) {
  std::string text;
  for (int port : ports) text += (text.empty() ? "" : ", ") + std::to_string(port);
  return text;
}
}  // namespace

Application::Application(core::Configuration configuration) : configuration_(std::move(configuration)) {}

Application::~Application() {
  stop();
}

const char* Application::buildKind() {
  return TAVO_BUILD_KIND;
}

std::filesystem::path Application::webRoot(const core::Configuration& configuration) {
  if (auto runtimeDir = configuration.find("tavosuite.runtime-dir"); runtimeDir && !runtimeDir->empty()) {
    auto web = std::filesystem::path(*runtimeDir) / "web";
    if (std::filesystem::is_directory(web)) return web;
  }
  return TAVO_SOURCE_WEB_DIR;
}

int Application::run() {
  try {
    start();
  } catch (const http::PortBindError& error) {
    log().error("One or more of the following ports are already in use or not allowed: %s (%s)",
                joinPorts(error.ports()).c_str(), error.reason().c_str());
    stop();
    return 1;
  }
  {
    std::unique_lock lock(mutex_);
    stopRequested_.wait(lock, [this] { return stopping_; });
  }
  stop();
  return 0;
}

void Application::requestStop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  stopRequested_.notify_all();
}

void Application::start() {
  services_ = std::make_unique<ServerServices>(configuration_, [this] { requestStop(); });
  services_->startup();

  auto settings = http::HttpServerSettings::fromConfiguration(configuration_, webRoot(configuration_));
  httpServer_ = std::make_unique<http::HttpServer>(settings);
  restApi_ = std::make_unique<rest::RestApi>(httpServer_->router(), configuration_.getString("http.root-path"));
  services_->registerRoutes(*restApi_);

  // Every start-up step above has returned: only now do the ports open.
  httpServer_->start();
  log().info("%s %s %s started in %.3fs. Listening on: http://%s:%u and https://%s:%u",
             configuration_.getString("application.name").c_str(),
             configuration_.getString("application.version").c_str(), buildKind(), secondsSinceProcessStart(),
             settings.host.c_str(), httpServer_->httpPort(), settings.host.c_str(), httpServer_->httpsPort());
}

void Application::stop() {
  if (!httpServer_ && !services_) return;
  if (services_) services_->beginShutdown();  // no camera connection starts once the stop has begun
  if (httpServer_) httpServer_->stop();
  restApi_.reset();
  httpServer_.reset();
  if (services_) services_->shutdown();
  services_.reset();
  log().info("Stopped");
}

std::uint16_t Application::httpPort() const {
  return httpServer_ ? httpServer_->httpPort() : 0;
}
std::uint16_t Application::httpsPort() const {
  return httpServer_ ? httpServer_->httpsPort() : 0;
}

}  // namespace tavo::app
