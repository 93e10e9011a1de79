#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "analytics/cuda_information_service.h"
#include "core/logging.h"
#include "runtime/executor.h"

namespace tavo::analytics {

// The three values a report names; "Unavailable" until a report has named them.
struct NvidiaInformation {
  std::string card = "Unavailable";
  std::string driverVersion = "Unavailable";
  std::string cudaVersion = "Unavailable";

  bool operator==(const NvidiaInformation&) const = default;
};

struct NvidiaSmiOptions {
  // Found through the search path unless it holds a "/".
  std::string program = "nvidia-smi";
  // How long the report may take to arrive, and how long the tool may take to end after it.
  std::chrono::milliseconds readLimit{10'000};
  std::chrono::milliseconds exitLimit{5'000};
  // Receives card, driver and CUDA version after each report.
  std::function<void(const std::string& card, const std::string& driver, const std::string& cuda)>
      updateNvidiaInformation;
};

// Finds out the machine's NVIDIA GPU, driver and CUDA version from the report of nvidia-smi, at start and then
// every 2 minutes, and keeps the report with the names of other programs masked. When the tool cannot be started
// the probe switches itself off for the rest of the run. One probe runs at a time; a caller that comes during one
// waits for it.
class NvidiaSmiService final : public CudaInformationService {
 public:
  static constexpr std::chrono::minutes kInterval{2};

  explicit NvidiaSmiService(NvidiaSmiOptions options = {});
  ~NvidiaSmiService() override;

  // The first probe on the calling thread, then one every 2 minutes on `scheduler`.
  void start(runtime::ScheduledExecutor& scheduler);
  void stop();

  // One probe; nothing once probing is off.
  void update();
  bool enabled() const { return enabled_.load(); }
  NvidiaInformation information() const;

  // CudaInformationService: probes first; none until a probe has succeeded.
  std::optional<std::string> getNvidiaSmiOutput() override;

  // The tool's merged output, lines ended by "\n". Throws std::system_error when it cannot be started or read,
  // core::InterruptedError when the calling thread is stopped.
  std::string runNvidiaSmi() const;
  // Program names other than the server's and the launcher's become "program": Windows ".exe" paths anywhere,
  // and the name cell of each process row.
  static std::string obfuscateNvidiaOutput(const std::string& report);
  // The values the report names; the others stay as given.
  static NvidiaInformation extractMetadata(const std::string& report, NvidiaInformation previous);

 private:
  NvidiaSmiOptions options_;
  core::Logger logger_{"tavo.analytics.CudaInformationService"};
  std::atomic<bool> enabled_{true};
  std::mutex probeMutex_;  // one nvidia-smi at a time
  mutable core::Mutex valuesMutex_;
  std::optional<std::string> output_ TAVO_GUARDED_BY(valuesMutex_);
  NvidiaInformation information_ TAVO_GUARDED_BY(valuesMutex_);
  std::shared_ptr<runtime::TaskHandle> schedule_;
};

}  // namespace tavo::analytics
