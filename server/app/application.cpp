#include "app/application.h"

#include "app/live_channels.h"
#include "app/process_clock.h"
#include "app/server_services.h"
#include "core/logging.h"
#include "http/http_server.h"
#include "rest/auth/basic_auth_filter.h"
#include "rest/config/onnx/onnx_config_resource.h"
#include "rest/devices/device_resource.h"
#include "rest/devices/input_resource.h"
#include "rest/config/configuration_resource.h"
#include "rest/faces/face_resource.h"
#include "rest/project/project_resource.h"
#include "rest/rest_api.h"
#include "rest/routing.h"
#include "rest/system/metrics_resource.h"
#include "rest/system/os_network_configuration_service.h"
#include "rest/switcher/switcher_resource.h"
#include "rest/system/system_resource.h"
#include "runtime/scheduled_thread_pool.h"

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
  services_ = std::make_unique<ServerServices>(configuration_);
  services_->startup();

  auto settings = http::HttpServerSettings::fromConfiguration(configuration_, webRoot(configuration_));
  httpServer_ = std::make_unique<http::HttpServer>(settings);
  auto rootPath = configuration_.getString("http.root-path");
  restApi_ = std::make_unique<rest::RestApi>(httpServer_->router(), rootPath);
  rest::Routing(rootPath).init(httpServer_->router());

  // Authentication and the system resource.
  authFilter_ =
      std::make_unique<rest::BasicAuthFilter>(rest::BasicAuthFilter::credentialsPath(configuration_), rootPath);
  authFilter_->install(httpServer_->router());
  networkConfiguration_ = std::make_unique<rest::OsNetworkConfigurationService>();
  systemResource_ = std::make_unique<rest::SystemResource>(rest::SystemResource::Collaborators{
      .mode = rest::launchModeFromConfiguration(configuration_),
      .version = configuration_.getString("application.version"),
      .databaseVersion = [database = services_->database.get()] { return database->schemaVersion(); },
      .network = networkConfiguration_.get(),
      .streamTimer = &services_->scheduler,
      .requestStop = [this] { requestStop(); },
  });
  systemResource_->registerRoutes(*restApi_);

  rest::MetricsResource(services_->metrics).registerRoutes(httpServer_->router());

  // Live channels: change notifications, live state and preview frames.
  liveChannels_ = std::make_unique<LiveChannels>(*services_, *restApi_, httpServer_->router());

  // Devices and their components.
  std::make_shared<rest::DeviceResource>(services_->deviceRegistry, services_->componentFactory, services_->deviceStore,
                                         services_->recovery, services_->usageAnalytics)
      ->registerRoutes(*restApi_);
  std::make_shared<rest::InputResource>(services_->deviceRegistry)->registerRoutes(*restApi_);

  // Projects, faces and settings.
  projectResource_ = std::make_unique<rest::ProjectResource>(rest::ProjectResource::Collaborators{
      .activeProject = services_->activeProject,
      .projects = services_->projects,
      .transactions = services_->database->transactions(),
      .guiUpdates = services_->guiUpdates,
      .devices = services_->deviceRegistry,
      .autoCut = services_->autoCut,
      .switcher = services_->switcherService,
      .analytics = services_->usageAnalytics,
  });
  projectResource_->registerRoutes(*restApi_);
  faceResource_ = std::make_unique<rest::FaceResource>(services_->faceIds, services_->database->transactions(),
                                                       services_->guiUpdates);
  faceResource_->registerRoutes(*restApi_);
  configurationResource_ = std::make_unique<rest::ConfigurationResource>(
      services_->preferences, rest::launchModeFromConfiguration(configuration_), *authFilter_);
  configurationResource_->registerRoutes(*restApi_);
  onnxConfigResource_ = std::make_unique<rest::OnnxConfigResource>(services_->onnx, services_->cudaInformation);
  onnxConfigResource_->registerRoutes(*restApi_);

  // The switcher.
  std::make_shared<rest::SwitcherResource>(services_->switcherService, services_->usageAnalytics,
                                           services_->switcherProjectStore, services_->deviceRegistry, noCutBlock_)
      ->registerRoutes(*restApi_);

  // Every start-up step above has returned: only now do the ports open.
  httpServer_->start();
  log().info("%s %s %s started in %.3fs. Listening on: http://%s:%u and https://%s:%u",
             configuration_.getString("application.name").c_str(),
             configuration_.getString("application.version").c_str(), buildKind(), secondsSinceProcessStart(),
             settings.host.c_str(), httpServer_->httpPort(), settings.host.c_str(), httpServer_->httpsPort());
}

void Application::stop() {
  if (!httpServer_ && !services_) return;
  if (httpServer_) httpServer_->stop();
  liveChannels_.reset();
  restApi_.reset();
  httpServer_.reset();
  // Projects, faces and settings.
  onnxConfigResource_.reset();
  configurationResource_.reset();
  faceResource_.reset();
  projectResource_.reset();
  // Authentication and the system resource.
  systemResource_.reset();
  networkConfiguration_.reset();
  authFilter_.reset();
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
