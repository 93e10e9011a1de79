#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "devices/controller_component.h"
#include "devices/director_component.h"
#include "devices/video_input_component.h"
#include "panorama/capture/panorama_grid.h"
#include "panorama/panorama_instant.h"
#include "panorama/panorama_stitch_result.h"
#include "runtime/errors.h"
#include "runtime/future.h"

namespace tavo::panorama {

// The failure that a cancelled or interrupted job raises at its next check.
class PanoramaCancellationError : public runtime::CancelledError {
 public:
  PanoramaCancellationError() : runtime::CancelledError("Panorama capture was cancelled") {}
};

// What one capture is started with. The components are held until the job ends, so a component removed from
// the device mid-sweep stays usable. Throws std::invalid_argument for a centre that is not finite or an
// overlap outside 0 ... 0.9.
class PanoramaCaptureRequest {
 public:
  PanoramaCaptureRequest(std::int64_t deviceId, std::shared_ptr<devices::ControllerComponent> controllerComponent,
                         std::shared_ptr<devices::VideoInputComponent> videoInput,
                         std::shared_ptr<devices::DirectorComponent> directorComponent, PanoramaCoverage coverage,
                         PanoramaFov fov, double centerPan, double centerTilt, double overlap, bool stitchingEnabled);

  std::int64_t deviceId() const { return deviceId_; }
  const std::shared_ptr<devices::ControllerComponent>& controllerComponent() const { return controllerComponent_; }
  const std::shared_ptr<devices::VideoInputComponent>& videoInput() const { return videoInput_; }
  const std::shared_ptr<devices::DirectorComponent>& directorComponent() const { return directorComponent_; }
  PanoramaCoverage coverage() const { return coverage_; }
  PanoramaFov fov() const { return fov_; }
  double centerPan() const { return centerPan_; }
  double centerTilt() const { return centerTilt_; }
  double overlap() const { return overlap_; }
  bool stitchingEnabled() const { return stitchingEnabled_; }

  std::string toString() const;
  bool operator==(const PanoramaCaptureRequest&) const = default;

 private:
  std::int64_t deviceId_;
  std::shared_ptr<devices::ControllerComponent> controllerComponent_;
  std::shared_ptr<devices::VideoInputComponent> videoInput_;
  std::shared_ptr<devices::DirectorComponent> directorComponent_;
  PanoramaCoverage coverage_;
  PanoramaFov fov_;
  double centerPan_;
  double centerTilt_;
  double overlap_;
  bool stitchingEnabled_;
};

// The cancellation token of one job; never cleared once set. A stop of the calling thread's token counts as a
// cancellation too, and that stop cannot be cleared either.
class PanoramaCaptureCancellation {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  // Throws PanoramaCancellationError when cancelled or when the calling thread is interrupted.
  void throwIfCancelled() const;

 private:
  std::atomic<bool> cancelled_{false};
};

enum class PanoramaJobPhase { CAPTURING, WAITING_TO_STITCH, STITCHING, SUCCEEDED, FAILED, CANCELLED };

std::string_view jobPhaseName(PanoramaJobPhase phase);
bool isTerminal(PanoramaJobPhase phase);

// One consistent reading of a job.
struct PanoramaJobSnapshot {
  std::string id;
  std::int64_t projectId = 0;
  std::int64_t deviceId = 0;
  PanoramaCoverage coverage = PanoramaCoverage::SMALL;
  PanoramaFov fov = PanoramaFov::ACCURATE;
  PanoramaJobPhase phase = PanoramaJobPhase::CAPTURING;
  std::int32_t capturedFrames = 0;
  std::int32_t totalFrames = 0;
  double percentage = 0.0;
  std::string progressMessage;
  Instant startedAt;
  std::optional<Instant> endedAt;
  bool coverageClipped = false;
  std::optional<std::string> failureMessage;

  std::string toString() const;
  bool operator==(const PanoramaJobSnapshot&) const = default;
};

// One panorama capture of one device from its start to its final phase. Its worker reports progress and ends
// it; any thread may cancel it and read snapshots. Every field sits under one lock; the two flags that the
// worker polls are atomic and written before that lock is taken.
class PanoramaJob {
 public:
  PanoramaJob(std::int64_t projectId, std::int64_t deviceId, PanoramaCoverage coverage, PanoramaFov fov,
              std::shared_ptr<PanoramaCaptureCancellation> cancellation);

  const std::string& id() const { return id_; }
  std::int64_t projectId() const { return projectId_; }
  std::int64_t deviceId() const { return deviceId_; }
  const std::shared_ptr<PanoramaCaptureCancellation>& cancellation() const { return cancellation_; }
  // Completes once: the JPEG on success, PanoramaCancellationError after a cancel, the failure otherwise.
  runtime::Future<PanoramaStitchResultHandle> completion() const { return completion_.future(); }
  const runtime::Promise<PanoramaStitchResultHandle>& completionPromise() const { return completion_; }

  void planned(int shotCount);
  void frameCaptured(int framesSoFar);
  void clipped();
  void phase(PanoramaJobPhase next);
  void stitchingProgress(double percentage, const std::string& message);
  void succeeded();
  // A missing or blank message becomes "Panorama capture failed".
  void failed(const std::optional<std::string>& message);
  // True only when this call moved the job to CANCELLED; then it also fails the completion.
  bool cancel();

  PanoramaJobSnapshot snapshot() const;
  bool isCancellationRequested() const { return cancellationRequested_.load(); }
  void workerFinished();
  bool isWorkerFinished() const;

 private:
  void endLocked(PanoramaJobPhase terminal);

  const std::string id_;
  const std::int64_t projectId_;
  const std::int64_t deviceId_;
  const PanoramaCoverage coverage_;
  const PanoramaFov fov_;
  const std::shared_ptr<PanoramaCaptureCancellation> cancellation_;
  const Instant startedAt_;
  runtime::Promise<PanoramaStitchResultHandle> completion_;
  std::atomic<bool> cancellationRequested_{false};

  mutable std::mutex mutex_;
  PanoramaJobPhase phase_ = PanoramaJobPhase::CAPTURING;
  std::int32_t capturedFrames_ = 0;
  std::int32_t totalFrames_ = 0;
  double percentage_ = 0.0;
  std::string progressMessage_ = "Preparing panorama capture";
  std::optional<Instant> endedAt_;
  bool coverageClipped_ = false;
  std::optional<std::string> failureMessage_;
  bool workerFinished_ = false;
};

}  // namespace tavo::panorama
