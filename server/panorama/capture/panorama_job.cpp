/*
 * Keeps the state of one capture while a worker reports to it and other threads read or cancel it.
 * The percentage only rises: the sweep fills 0 to 90, the composition 90 to 99, and success alone
 * sets 100. The first terminal phase wins, because each call that can set a phase checks for one
 * under the same lock. The request and its token, which the worker reads during the run, are
 * implemented here too.
 */
#include "panorama/capture/panorama_job.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "core/interruption.h"
#include "core/java_text.h"

namespace tavo::panorama {
namespace {

// One generator per thread, since a single Boost generator must not be used by several threads at
// once.
std::string randomJobId() {
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

// Empty text counts as blank. The unsigned char parameter matters: std::isspace is undefined for
// negative char values.
bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

PanoramaCaptureRequest::PanoramaCaptureRequest(std::int64_t deviceId,
                                               std::shared_ptr<devices::ControllerComponent> controllerComponent,
                                               std::shared_ptr<devices::VideoInputComponent> videoInput,
                                               std::shared_ptr<devices::DirectorComponent> directorComponent,
                                               PanoramaCoverage coverage, PanoramaFov fov, double centerPan,
                                               double centerTilt, double overlap, bool stitchingEnabled)
    : deviceId_(deviceId),
      controllerComponent_(std::move(controllerComponent)),
      videoInput_(std::move(videoInput)),
      directorComponent_(std::move(directorComponent)),
      coverage_(coverage),
      fov_(fov),
      centerPan_(centerPan),
      centerTilt_(centerTilt),
      overlap_(overlap),
      stitchingEnabled_(stitchingEnabled) {
  if (!std::isfinite(centerPan) || !std::isfinite(centerTilt)) {
    throw std::invalid_argument("Panorama center coordinates must be finite");
  }
  // Written as a negated range so that NaN is refused as well: each comparison with NaN is false,
  // so testing for "below 0 or above 0.9" would let it through.
  if (!(overlap >= 0.0 && overlap <= 0.9)) {
    throw std::invalid_argument("Panorama overlap must be finite and between 0 and 0.9");
  }
}

std::string PanoramaCaptureRequest::toString() const {
  // A component may be null here, as the director is for a device without one, and then prints as
  // "null".
  auto name = [](const auto& component) {
    return component ? std::string(devices::componentIdName(component->getId())) : std::string("null");
  };
  return core::RecordText("PanoramaCaptureRequest")
      .add("deviceId", deviceId_)
      .add("controllerComponent", name(controllerComponent_))
      .add("videoInput", name(videoInput_))
      .add("directorComponent", name(directorComponent_))
      .add("coverage", coverageName(coverage_))
      .add("fov", fovName(fov_))
      .add("centerPan", centerPan_)
      .add("centerTilt", centerTilt_)
      .add("overlap", overlap_)
      .add("stitchingEnabled", stitchingEnabled_)
      .str();
}

void PanoramaCaptureCancellation::throwIfCancelled() const {
  if (cancelled_.load() || core::isInterrupted()) throw PanoramaCancellationError();
}

std::string_view jobPhaseName(PanoramaJobPhase phase) {
  switch (phase) {
    case PanoramaJobPhase::CAPTURING: return "CAPTURING";
    case PanoramaJobPhase::WAITING_TO_STITCH: return "WAITING_TO_STITCH";
    case PanoramaJobPhase::STITCHING: return "STITCHING";
    case PanoramaJobPhase::SUCCEEDED: return "SUCCEEDED";
    case PanoramaJobPhase::FAILED: return "FAILED";
    case PanoramaJobPhase::CANCELLED: return "CANCELLED";
  }
  // Reached only by a value outside the enum. Without a default label, compilers can warn when a
  // new phase has no case.
  return "CAPTURING";
}

// A new final phase must be listed here, or later reports could overwrite it and cancel() would
// still act on an ended job.
bool isTerminal(PanoramaJobPhase phase) {
  return phase == PanoramaJobPhase::SUCCEEDED || phase == PanoramaJobPhase::FAILED ||
         phase == PanoramaJobPhase::CANCELLED;
}

std::string PanoramaJobSnapshot::toString() const {
  std::optional<std::string> ended;
  if (endedAt) ended = instantText(*endedAt);
  return core::RecordText("PanoramaJobSnapshot")
      .add("id", id)
      .add("projectId", projectId)
      .add("deviceId", deviceId)
      .add("coverage", coverageName(coverage))
      .add("fov", fovName(fov))
      .add("phase", jobPhaseName(phase))
      .add("capturedFrames", capturedFrames)
      .add("totalFrames", totalFrames)
      .add("percentage", percentage)
      .add("progressMessage", progressMessage)
      .add("startedAt", instantText(startedAt))
      .add("endedAt", ended)
      .add("coverageClipped", coverageClipped)
      .add("failureMessage", failureMessage)
      .str();
}

PanoramaJob::PanoramaJob(std::int64_t projectId, std::int64_t deviceId, PanoramaCoverage coverage, PanoramaFov fov,
                         std::shared_ptr<PanoramaCaptureCancellation> cancellation)
    : id_(randomJobId()),
      projectId_(projectId),
      deviceId_(deviceId),
      coverage_(coverage),
      fov_(fov),
      cancellation_(std::move(cancellation)),
      startedAt_(wallClockNow()) {
  // Tests the member, because the parameter has been moved from by now. cancel() dereferences the
  // token without a check of its own.
  if (!cancellation_) throw std::invalid_argument("cancellation");
}

void PanoramaJob::planned(int shotCount) {
  std::lock_guard lock(mutex_);
  // A negative count becomes 0, which frameCaptured() treats as "no plan yet".
  totalFrames_ = std::max(shotCount, 0);
  progressMessage_ = "Planning " + std::to_string(totalFrames_) + " panorama frames";
}

void PanoramaJob::frameCaptured(int framesSoFar) {
  std::lock_guard lock(mutex_);
  // A late or repeated report with a lower count cannot move the counter back.
  capturedFrames_ = std::max(capturedFrames_, framesSoFar);
  // Avoids a division by zero before a plan is known. With 42 frames planned, 21 captured give 45
  // percent and 42 give 90; more frames than planned stay at 90.
  if (totalFrames_ >= 1) {
    double share = static_cast<double>(capturedFrames_) * 90.0 / static_cast<double>(totalFrames_);
    percentage_ = std::max(percentage_, std::clamp(share, 0.0, 90.0));
  }
  progressMessage_ =
      "Captured frame " + std::to_string(capturedFrames_) + " of " + std::to_string(totalFrames_);
}

void PanoramaJob::clipped() {
  std::lock_guard lock(mutex_);
  coverageClipped_ = true;
}

void PanoramaJob::phase(PanoramaJobPhase next) {
  std::lock_guard lock(mutex_);
  // A worker that moves on just after a cancel must not revive the job.
  if (isTerminal(phase_)) return;
  phase_ = next;
  if (next == PanoramaJobPhase::WAITING_TO_STITCH) {
    // Lifts the bar to 90 even when fewer frames were captured than planned.
    percentage_ = std::max(percentage_, 90.0);
    progressMessage_ = "Waiting to compose panorama";
  } else if (next == PanoramaJobPhase::STITCHING) {
    percentage_ = std::max(percentage_, 90.0);
    progressMessage_ = "Starting panorama composition";
  } else if (isTerminal(next)) {
    endedAt_ = wallClockNow();
  }
}

void PanoramaJob::stitchingProgress(double percentage, const std::string& message) {
  std::lock_guard lock(mutex_);
  if (isTerminal(phase_)) return;
  // NaN counts as no progress.
  double within = std::isnan(percentage) ? 0.0 : std::clamp(percentage, 0.0, 100.0);
  // Maps 0 ... 100 of the composition onto 90 ... 99: 50 gives 94.5 and 100 gives 99. The last
  // percent is left to succeeded(), since the image still has to be published.
  percentage_ = std::max(percentage_, 90.0 + within * 9.0 / 100.0);
  progressMessage_ = message;
}

void PanoramaJob::succeeded() {
  std::lock_guard lock(mutex_);
  if (isTerminal(phase_)) return;
  percentage_ = 100.0;
  progressMessage_ = "Panorama ready";
  endLocked(PanoramaJobPhase::SUCCEEDED);
}

void PanoramaJob::failed(const std::optional<std::string>& message) {
  std::lock_guard lock(mutex_);
  // Keeps an earlier cancel or failure, with its message and end time, untouched. The percentage
  // is left where the job stopped.
  if (isTerminal(phase_)) return;
  std::string text = message && !isBlank(*message) ? *message : "Panorama capture failed";
  failureMessage_ = text;
  progressMessage_ = text;
  endLocked(PanoramaJobPhase::FAILED);
}

// Works in three steps: signal the worker, move the phase under the lock, then fail the
// completion. The first check goes through snapshot(), which locks mutex_ itself, so this must not
// be called with that mutex held.
bool PanoramaJob::cancel() {
  if (isTerminal(snapshot().phase)) return false;
  // Set before the token, so that a worker stopped by the token already finds the request recorded
  // when it sorts its error into cancelled or failed.
  cancellationRequested_.store(true);
  cancellation_->cancel();
  {
    std::lock_guard lock(mutex_);
    // The worker may have ended the job since the snapshot: then this call cancelled nothing.
    if (isTerminal(phase_)) return false;
    progressMessage_ = "Panorama capture cancelled";
    endLocked(PanoramaJobPhase::CANCELLED);
  }
  // Done after the lock is released, so that whatever this sets off can take a snapshot without
  // meeting a held mutex_.
  completion_.setException(PanoramaCancellationError());
  return true;
}

// The caller must hold mutex_ and have ruled out a terminal phase; the phase and end time are
// overwritten unconditionally.
void PanoramaJob::endLocked(PanoramaJobPhase terminal) {
  phase_ = terminal;
  endedAt_ = wallClockNow();
}

PanoramaJobSnapshot PanoramaJob::snapshot() const {
  std::lock_guard lock(mutex_);
  // The values are matched by position, so their order must follow the struct's fields. Swapping
  // two of the same type, such as capturedFrames_ and totalFrames_, would still compile.
  return PanoramaJobSnapshot{id_,
                             projectId_,
                             deviceId_,
                             coverage_,
                             fov_,
                             phase_,
                             capturedFrames_,
                             totalFrames_,
                             percentage_,
                             progressMessage_,
                             startedAt_,
                             endedAt_,
                             coverageClipped_,
                             failureMessage_};
}

// Separate from the phase: a cancelled job is terminal at once, while its worker may still be
// winding down. The device counts as busy until this is set.
void PanoramaJob::workerFinished() {
  std::lock_guard lock(mutex_);
  workerFinished_ = true;
}

bool PanoramaJob::isWorkerFinished() const {
  std::lock_guard lock(mutex_);
  return workerFinished_;
}

}  // namespace tavo::panorama
