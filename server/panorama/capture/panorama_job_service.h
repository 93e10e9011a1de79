#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/capture/panorama_compositor.h"
#include "panorama/capture/panorama_job.h"
#include "panorama/panorama_capture_service.h"
#include "panorama/storage/panorama_storage_service.h"
#include "runtime/future.h"
#include "runtime/thread.h"

namespace tavo::panorama {

// Keeps the device's director from steering for the length of one job.
class PanoramaDirectorPause {
 public:
  PanoramaDirectorPause() = default;
  // Nothing to pause without a director.
  static PanoramaDirectorPause start(const std::shared_ptr<devices::DirectorComponent>& director);
  // Lets the director steer again; harmless twice.
  void close();

 private:
  std::optional<runtime::Promise<void>> action_;
};

// Every panorama job of the server: at most one per device, each on a thread of its own from the sweep through
// the composition to the stored image. Compositions run one at a time. Jobs stay readable until the device's
// next job replaces them.
class PanoramaJobService final : public PanoramaCaptureService {
 public:
  // `waits` is the shared clock (the composition's duration too); `compositor` composes the frames.
  PanoramaJobService(PanoramaWaits& waits, PanoramaStorageService& storage,
                     std::shared_ptr<PanoramaCompositor> compositor);
  ~PanoramaJobService() override;

  PanoramaJobService(const PanoramaJobService&) = delete;
  PanoramaJobService& operator=(const PanoramaJobService&) = delete;

  // Registers a job and starts its worker. Throws std::invalid_argument for a missing coverage or fov, a device
  // without controller or video input and a refused centre or overlap; devices::IllegalStateError "A panorama
  // capture is already active for device <id>" while the device's last job has a worker.
  std::shared_ptr<PanoramaJob> startJob(std::int64_t projectId, const devices::Device& device,
                                        std::optional<PanoramaCoverage> coverage, std::optional<PanoramaFov> fov,
                                        bool stitchingEnabled, double centerPan, double centerTilt, double overlap);
  std::optional<std::string> ineligibilityReason(const devices::Device& device) const;
  // From registration until the job's worker has finished: camera back, image stored, director released.
  bool isActive(std::int64_t deviceId) const override;
  std::optional<PanoramaJobSnapshot> currentJob(std::int64_t projectId, std::int64_t deviceId) const;
  // True when this call cancelled a running job of the project.
  bool cancel(std::int64_t projectId, std::int64_t deviceId);
  std::optional<PanoramaImageMetadata> latestImage(std::int64_t projectId, std::int64_t deviceId) const;
  JpegBytes readImage(const PanoramaImageMetadata& metadata, std::int64_t projectId, std::int64_t deviceId) const;
  // Cancels every unfinished job without waiting.
  void onShutdown();
  // onShutdown, then interrupts every worker and waits for it. Later starts fail their job.
  void close();

  static std::shared_ptr<devices::VideoInputComponent> videoInput(const devices::Device& device);

 private:
  struct Worker {
    std::shared_ptr<PanoramaJob> job;
    runtime::Thread thread;
  };

  std::shared_ptr<PanoramaJob> jobOf(std::int64_t deviceId) const;
  void registerJob(const std::shared_ptr<PanoramaJob>& job);
  void launch(const std::shared_ptr<PanoramaJob>& job, PanoramaCaptureRequest request);
  void runJob(const std::shared_ptr<PanoramaJob>& job, const PanoramaCaptureRequest& request);
  PanoramaStitchResult stitch(const PanoramaCaptureResult& capture, PanoramaJob& job);
  void publishImage(const std::filesystem::path& temporary, std::int64_t projectId, std::int64_t deviceId,
                    const JpegBytes& jpeg, const PanoramaCaptureCancellation& cancellation);
  static void completeFailure(PanoramaJob& job, const PanoramaFailure& failure);
  static void completeExceptionally(PanoramaJob& job, const std::exception_ptr& error);

  PanoramaWaits& waits_;
  PanoramaStorageService& storage_;
  const std::shared_ptr<PanoramaCompositor> compositor_;
  const PanoramaCaptureEngine captureEngine_;
  std::mutex stitchLock_;

  std::mutex registrationLock_;
  mutable std::mutex jobsMutex_;
  std::map<std::int64_t, std::shared_ptr<PanoramaJob>> jobs_;

  std::mutex workersMutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool closed_ = false;
};

}  // namespace tavo::panorama
