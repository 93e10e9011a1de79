/*
 * Runs captures on worker threads, at most one per device: a start validates, registers the job,
 * then launches a worker that sweeps, composes, publishes and ends the job. Sweeps of different
 * devices may overlap, but compositions take turns under one lock. A finished job stays in the
 * map, readable, until the device's next job replaces it. A device is released by its worker's
 * last step rather than by the job's final phase, and closing waits for the workers.
 */
#include "panorama/capture/panorama_job_service.h"

#include <chrono>

#include "core/interruption.h"
#include "core/logging.h"
#include "devices/errors.h"
#include "ptz/single_streams.h"

namespace tavo::panorama {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

constexpr const char* kStatefulControllerRequired = "A stateful hardware PTZ controller is required";

// Hands the sweep's progress to its job.
class JobProgressListener final : public PanoramaCaptureProgressListener {
 public:
  // Keeps only a reference; runJob() holds the job's shared_ptr for as long as the listener lives.
  explicit JobProgressListener(PanoramaJob& job) : job_(job) {}
  void planned(int shotCount) override { job_.planned(shotCount); }
  void frameCaptured(int framesSoFar, int) override { job_.frameCaptured(framesSoFar); }
  void coverageClipped() override { job_.clipped(); }

 private:
  PanoramaJob& job_;
};

// Hands the composition's progress to its job. The server's stop (an interrupted worker, never a client's
// cancel) ends the composition at its next report.
class JobStitchListener final : public PanoramaStitchProgressListener {
 public:
  explicit JobStitchListener(PanoramaJob& job) : job_(job) {}
  void progress(double percentage, PanoramaStitchStage, const std::string& message) override {
    job_.stitchingProgress(percentage, message);
    logger().info("Panorama job %s stitching progress %.0f%%: %s", job_.id(), percentage, message);
    // Checked after the progress is recorded, and only for an interrupted thread. A client's
    // cancel lets the composition run on; publishImage() then throws before anything is published.
    core::throwIfInterrupted();
  }

 private:
  PanoramaJob& job_;
};

}  // namespace

// Gives the director a stream made from a future that stays open until close() completes it.
// Without a director the pause is empty and close() does nothing.
PanoramaDirectorPause PanoramaDirectorPause::start(const std::shared_ptr<devices::DirectorComponent>& director) {
  PanoramaDirectorPause pause;
  if (!director) return pause;
  runtime::Promise<void> action;
  director->pauseForAction(ptz::fromFuture(action.future()));
  pause.action_ = action;
  return pause;
}

void PanoramaDirectorPause::close() {
  if (action_) action_->setValue();
}

PanoramaJobService::PanoramaJobService(PanoramaWaits& waits, PanoramaStorageService& storage,
                                       std::shared_ptr<PanoramaCompositor> compositor)
    : waits_(waits),
      storage_(storage),
      compositor_(std::move(compositor)),
      captureEngine_(waits, std::make_shared<OpenCvPngFrameEncoder>()) {}

// Workers capture this, so they must be joined before the members go. Closing again after an
// explicit close() is harmless, as the worker list is empty by then.
PanoramaJobService::~PanoramaJobService() {
  close();
}

std::shared_ptr<devices::VideoInputComponent> PanoramaJobService::videoInput(const devices::Device& device) {
  return device.getComponent<devices::VideoInputComponent>(devices::BaseKind::INPUT);
}

// The first check that fails supplies the text; no value means that none of them objects.
std::optional<std::string> PanoramaJobService::ineligibilityReason(const devices::Device& device) const {
  auto controller = devices::controllerComponent(device);
  if (!controller) return kStatefulControllerRequired;
  // Before the camera: a disabled component holds none, and would be told it has the wrong kind of camera.
  if (!controller->isEnabled()) return "The PTZ controller component is disabled";
  if (!controller->getController()) return kStatefulControllerRequired;
  auto input = videoInput(device);
  if (!input || !input->isEnabled()) return "An enabled video input is required";
  return std::nullopt;
}

// Returns a copy of the shared_ptr, so the caller can use the job after the lock is released, even
// if a new job takes its place in the map.
std::shared_ptr<PanoramaJob> PanoramaJobService::jobOf(std::int64_t deviceId) const {
  std::lock_guard lock(jobsMutex_);
  auto found = jobs_.find(deviceId);
  return found == jobs_.end() ? nullptr : found->second;
}

bool PanoramaJobService::isActive(std::int64_t deviceId) const {
  auto job = jobOf(deviceId);
  // Goes by the worker, not the phase: after a cancel the old sweep may still be moving the
  // camera, and a second one must not start beside it.
  return job && !job->isWorkerFinished();
}

std::optional<PanoramaJobSnapshot> PanoramaJobService::currentJob(std::int64_t projectId, std::int64_t deviceId) const {
  auto job = jobOf(deviceId);
  if (!job || job->projectId() != projectId) return std::nullopt;
  return job->snapshot();
}

bool PanoramaJobService::cancel(std::int64_t projectId, std::int64_t deviceId) {
  auto job = jobOf(deviceId);
  // Jobs are keyed by device alone, so the project is compared here; a job of another project is
  // treated as absent.
  if (!job || job->projectId() != projectId) return false;
  return job->cancel();
}

std::optional<PanoramaImageMetadata> PanoramaJobService::latestImage(std::int64_t projectId,
                                                                     std::int64_t deviceId) const {
  return storage_.latest(projectId, deviceId);
}

JpegBytes PanoramaJobService::readImage(const PanoramaImageMetadata& metadata, std::int64_t projectId,
                                        std::int64_t deviceId) const {
  return storage_.read(metadata, projectId, deviceId);
}

void PanoramaJobService::onShutdown() {
  // Cancels from a copy of the list, so jobsMutex_ is not held while job locks are taken and
  // completions are failed.
  std::vector<std::shared_ptr<PanoramaJob>> jobs;
  {
    std::lock_guard lock(jobsMutex_);
    for (const auto& [device, job] : jobs_) jobs.push_back(job);
  }
  for (const auto& job : jobs) {
    if (!isTerminal(job->snapshot().phase)) job->cancel();
  }
}

void PanoramaJobService::close() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(workersMutex_);
    // Set under the same lock that launch() holds: a launch either has its worker in the list
    // taken here or sees closed_ and refuses. Swapping the list out lets the joins run without
    // that lock.
    closed_ = true;
    workers.swap(workers_);
  }
  onShutdown();
  // All workers are told to stop before the first join, so they wind down side by side. The jobs
  // were cancelled just before, so they already show CANCELLED.
  for (auto& worker : workers) worker->thread.requestStop();
  for (auto& worker : workers) worker->thread.join();
}

std::shared_ptr<PanoramaJob> PanoramaJobService::startJob(std::int64_t projectId, const devices::Device& device,
                                                          std::optional<PanoramaCoverage> coverage,
                                                          std::optional<PanoramaFov> fov, bool stitchingEnabled,
                                                          double centerPan, double centerTilt, double overlap) {
  if (!coverage) throw std::invalid_argument("coverage");
  if (!fov) throw std::invalid_argument("fov");
  auto controller = devices::controllerComponent(device);
  auto input = videoInput(device);
  if (!controller || !input) {
    throw std::invalid_argument("A PTZ controller and video input are required for panorama capture");
  }
  // Built before the job is registered: a bad centre or overlap throws here and leaves the device
  // free.
  PanoramaCaptureRequest request(device.getId(), controller, input, devices::directorComponent(device), *coverage, *fov,
                                 centerPan, centerTilt, overlap, stitchingEnabled);
  auto job = std::make_shared<PanoramaJob>(projectId, device.getId(), *coverage, *fov,
                                           std::make_shared<PanoramaCaptureCancellation>());
  registerJob(job);
  // A worker that cannot start does not throw to the caller; the job comes back already ended.
  launch(job, std::move(request));
  return job;
}

void PanoramaJobService::registerJob(const std::shared_ptr<PanoramaJob>& job) {
  // Makes the check and the insertion one step, so of two simultaneous starts for a device only
  // one succeeds. isActive() locks jobsMutex_ itself, so that lock is taken only after the check.
  std::lock_guard registration(registrationLock_);
  if (isActive(job->deviceId())) {
    throw devices::IllegalStateError("A panorama capture is already active for device " +
                                     std::to_string(job->deviceId()));
  }
  std::lock_guard lock(jobsMutex_);
  jobs_[job->deviceId()] = job;
}

void PanoramaJobService::launch(const std::shared_ptr<PanoramaJob>& job, PanoramaCaptureRequest request) {
  std::lock_guard lock(workersMutex_);
  // Workers that have finished are joined here rather than kept until the server stops.
  std::erase_if(workers_, [](const std::unique_ptr<Worker>& worker) {
    // The flag is set in the last step of runJob(), so the join waits only for the thread to
    // return and holds up this launch briefly.
    if (!worker->job->isWorkerFinished()) return false;
    worker->thread.join();
    return true;
  });
  try {
    // Thrown inside the try, so that the job, already registered, is ended and its device
    // released.
    if (closed_) throw devices::IllegalStateError("Panorama capture is shutting down");
    auto worker = std::make_unique<Worker>();
    worker->job = job;
    // The closure owns the job and the request, which keeps the components alive for the whole
    // run.
    worker->thread = runtime::Thread("panorama-" + std::to_string(job->deviceId()),
                                     [this, job, request = std::move(request)] { runJob(job, request); });
    workers_.push_back(std::move(worker));
  } catch (...) {
    // A job whose worker cannot start must not keep its device busy for ever.
    completeExceptionally(*job, std::current_exception());
    job->workerFinished();
  }
}

void PanoramaJobService::runJob(const std::shared_ptr<PanoramaJob>& job, const PanoramaCaptureRequest& request) {
  // Both are declared outside the try so that the cleanup below can reach them however the run
  // ends.
  PanoramaDirectorPause pause;
  std::optional<std::filesystem::path> temporary;
  const auto& cancellation = *job->cancellation();
  try {
    pause = PanoramaDirectorPause::start(request.directorComponent());
    JobProgressListener listener(*job);
    auto capture = captureEngine_.capture(request, cancellation, listener);
    // The listener may have reported this already; the flag only ever goes to true, so setting it
    // twice does no harm.
    if (capture.coverageClipped) job->clipped();
    cancellation.throwIfCancelled();
    job->phase(PanoramaJobPhase::WAITING_TO_STITCH);
    auto result = stitch(capture, *job);
    if (const auto* failure = std::get_if<PanoramaStitchFailure>(&result)) {
      completeFailure(*job, failure->failure());
    } else {
      const auto& jpeg = std::get<PanoramaStitchSuccess>(result).jpeg();
      // Remembered before the write starts, so a partly written file is also cleaned up. After
      // publishing it is reset, and the cleanup gets no path.
      temporary = storage_.temporaryPath(job->projectId(), job->deviceId(), job->id());
      publishImage(*temporary, job->projectId(), job->deviceId(), jpeg, cancellation);
      temporary.reset();
      // The phase is set before the promise, so whoever waits on the completion finds SUCCEEDED in
      // the snapshot.
      job->succeeded();
      job->completionPromise().setValue(PanoramaStitchResultHandle(jpeg));
    }
  } catch (...) {
    // Ending the job can itself throw. That is caught too, so the director is still released and
    // the worker still marked as finished.
    try {
      completeExceptionally(*job, std::current_exception());
    } catch (...) {
      logger().error("Panorama job %s could not be ended", job->id());
    }
  }
  storage_.cleanup(temporary);
  try {
    pause.close();
  } catch (...) {
    logger().error("Panorama job %s could not release the director", job->id());
  }
  // Must stay last: from here on a new job may start on this device, and the old one must have let
  // go of the director by then.
  job->workerFinished();
}

PanoramaStitchResult PanoramaJobService::stitch(const PanoramaCaptureResult& capture, PanoramaJob& job) {
  std::lock_guard lock(stitchLock_);
  // Checked again because the wait for the lock can last as long as other jobs' compositions.
  // Until then the job shows WAITING_TO_STITCH.
  job.cancellation()->throwIfCancelled();
  job.phase(PanoramaJobPhase::STITCHING);
  logger().info("Panorama job %s started stitching %d frames for device %d", job.id(),
                static_cast<int>(capture.capturedFrames.size()), job.deviceId());
  auto start = waits_.nanoTime();
  JobStitchListener listener(job);
  auto result = compositor_->compose(capture, listener);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(waits_.elapsedTime(start)).count();
  logger().info("Panorama job %s finished panorama composition in %d ms", job.id(), static_cast<long long>(millis));
  return result;
}

void PanoramaJobService::publishImage(const std::filesystem::path& temporary, std::int64_t projectId,
                                      std::int64_t deviceId, const JpegBytes& jpeg,
                                      const PanoramaCaptureCancellation& cancellation) {
  // Written to a temporary path first, so a cancel found after the write leaves only a file that
  // runJob() cleans up.
  storage_.writeTemporary(temporary, jpeg);
  // A job cancelled during the composition or the write never publishes.
  cancellation.throwIfCancelled();
  storage_.publish(temporary, projectId, deviceId, wallClockNow());
}

void PanoramaJobService::completeFailure(PanoramaJob& job, const PanoramaFailure& failure) {
  job.failed(failure.message());
  job.completionPromise().setException(PanoramaCaptureException(failure.message()));
}

void PanoramaJobService::completeExceptionally(PanoramaJob& job, const std::exception_ptr& error) {
  // A recorded cancel request outranks the type of the error, so a failure that surfaces after the
  // cancel is not reported as FAILED. Without a request, a cancellation or interruption error has
  // the same effect.
  bool cancellation = job.isCancellationRequested();
  try {
    std::rethrow_exception(error);
  } catch (const runtime::CancelledError&) {
    cancellation = true;
  } catch (const core::InterruptedError&) {
    cancellation = true;
  } catch (...) {
  }
  if (cancellation) {
    // Does nothing if the client's cancel already ended the job. After a server stop it is this
    // call that sets CANCELLED and fails the completion.
    job.cancel();
    return;
  }
  job.failed(failureText(error));
  // Passes on the original exception, so waiters see its own type, while the snapshot carries only
  // the text.
  job.completionPromise().setError(error);
}

}  // namespace tavo::panorama
