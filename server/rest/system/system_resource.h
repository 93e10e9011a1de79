#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/response.h"
#include "rest/rest_api.h"
#include "rest/system/launch_mode.h"
#include "rest/system/network_configuration.h"
#include "runtime/executor.h"
#include "runtime/thread.h"

namespace tavo::rest {

// The application version as the system resource answers it.
struct VersionDto {
  std::string version;
  bool operator==(const VersionDto&) const = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(VersionDto, version)

// The running server itself under /system: version, database schema version, launch mode, network interfaces,
// and the shutdown request of the launcher; the thread list and a test stream in development and test modes only.
// Created by the composition root, which passes how to read the schema version and how to request the stop.
class SystemResource {
 public:
  struct Collaborators {
    LaunchMode mode = LaunchMode::NORMAL;
    std::string version;                   // application.version
    std::function<int()> databaseVersion;  // the newest applied migration
    const NetworkConfigurationService* network = nullptr;
    runtime::ScheduledExecutor* streamTimer = nullptr;  // times the test stream's chunks
    std::function<void()> requestStop;                  // starts the orderly stop without waiting for it
  };

  explicit SystemResource(Collaborators collaborators);
  // Cancels a pending development fallback.
  ~SystemResource();

  SystemResource(const SystemResource&) = delete;
  SystemResource& operator=(const SystemResource&) = delete;

  void registerRoutes(RestApi& api);

  VersionDto getVersion() const;
  std::string getDbVersion() const;
  LaunchMode getMode() const;
  NetworkConfigurationDto getNetworkConfiguration() const;
  void shutdown();
  std::vector<std::string> getThreads() const;
  http::Response test(const std::optional<std::string>& val) const;

  static constexpr std::chrono::milliseconds kTestChunkPeriod{100};
  static constexpr int kTestChunks = 1000;
  static constexpr std::chrono::milliseconds kDevelopmentExitDelay{2000};

 private:
  void requireDiagnostics() const;
  void runDevelopmentFallback(std::stop_token stop);

  Collaborators collaborators_;
  std::atomic<bool> stopRequested_{false};
  std::mutex fallbackMutex_;
  std::condition_variable_any fallbackWake_;
  runtime::Thread fallback_;
};

}  // namespace tavo::rest
