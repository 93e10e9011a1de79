#include "app/application.h"

#include "core/logging.h"

namespace tavo::app {
namespace {
const core::Logger& log() {
  static const core::Logger logger("tavo.app");
  return logger;
}
}  // namespace

Application::Application(core::Configuration configuration)
    : configuration_(std::move(configuration)), startedAt_(std::chrono::steady_clock::now()) {}

Application::~Application() = default;

const char* Application::buildKind() { return TAVO_BUILD_KIND; }

int Application::run() {
  start();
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
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
  log().info("%s %s %s started in %.3fs.", configuration_.getString("application.name").c_str(),
             configuration_.getString("application.version").c_str(), buildKind(), elapsed);
}

void Application::stop() { log().info("Stopped"); }

}  // namespace tavo::app
