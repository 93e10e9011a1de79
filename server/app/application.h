#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/configuration.h"

namespace tavo::app {

// The composition root: creates every service of the server once, in start-up order, hands each its
// collaborators, opens the ports only when all start-up work has returned, and stops everything in reverse order.
class Application {
 public:
  explicit Application(core::Configuration configuration);
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Starts, then blocks until requestStop() (or SIGINT/SIGTERM through main); returns the process exit status.
  int run();
  void requestStop();

  // "debug" or "release".
  static const char* buildKind();

 private:
  void start();
  void stop();

  core::Configuration configuration_;
  std::chrono::steady_clock::time_point startedAt_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
};

}  // namespace tavo::app
