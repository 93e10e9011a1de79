/*
 * Runs one recording at a time, kept as a promise and a list of crops behind one mutex; a promise
 * present in the state is what counts as recording. A request puts the promise there, and the
 * tracker's updates add crops until the last one completes it. Every ending, whether by a full
 * list, a missing target, a replacement, a cancel or destruction, removes the promise under the
 * mutex, so the recorder completes a result at most once.
 */
#include "tracking/person_recorder.h"

#include <stdexcept>
#include <utility>

namespace tavo::tracking {

PersonRecorder::~PersonRecorder() {
  std::optional<runtime::Promise<std::vector<cv::Mat>>> running;
  {
    std::lock_guard lock(state_->mutex);
    running.swap(state_->result);
    state_->images.clear();
  }
  if (running) running->setException(std::runtime_error("Face recording replaced by a newer one"));
}

runtime::Future<std::vector<cv::Mat>> PersonRecorder::recordTargetPersonFaces() {
  runtime::Promise<std::vector<cv::Mat>> promise;
  std::optional<runtime::Promise<std::vector<cv::Mat>>> replaced;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state_->mutex);
    replaced.swap(state_->result);
    state_->result = promise;
    state_->images.clear();
    // If the hook of recording 1 fires while recording 2 runs, it compares 2 with 1 and leaves the
    // state alone.
    generation = ++state_->generation;
  }
  // Completed outside the lock: the waiting side may run on this thread.
  if (replaced) replaced->setException(std::runtime_error("Face recording replaced by a newer one"));
  // Cancelling ends this recording, unless a newer one replaced it already.
  promise.onCancel([weak = std::weak_ptr<State>(state_), generation] {
    // A result can outlive the recorder; the lock then yields null and there is nothing left to
    // stop.
    const auto state = weak.lock();
    if (state == nullptr) return;
    std::lock_guard lock(state->mutex);
    if (state->generation != generation || !state->result) return;
    state->result.reset();
    state->images.clear();
  });
  return promise.future();
}

void PersonRecorder::updateRecordTargetPerson(const input::VideoFrame& frame, const std::shared_ptr<Person>& target) {
  std::optional<runtime::Promise<std::vector<cv::Mat>>> finished;
  std::vector<cv::Mat> images;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->result) return;
    if (target == nullptr) {
      finished.swap(state_->result);
      state_->images.clear();
    } else {
      if (!target->isFaceVisible()) return;
      const std::int64_t nanos = frame.timestamp();
      if (state_->lastRecordTime && nanos - *state_->lastRecordTime < kMinimumSpacingNanos) return;
      const cv::Mat& image = frame.frame();
      // getFace takes the person's lock while the state's mutex is held, so code holding a
      // person's lock must not call into the recorder.
      const cv::Mat crop = image(target->getFace().toCVRect(image.cols, image.rows));
      state_->lastRecordTime = nanos;
      logger_.info("Recorded image for person #%d", target->getId());
      state_->images.push_back(crop);
      if (state_->images.size() < kImageCount) return;
      finished.swap(state_->result);
      images.swap(state_->images);
    }
  }
  // The paths without an outcome have returned above, so finished holds the promise here.
  if (target == nullptr) {
    finished->setException(std::runtime_error("No target person set for recording"));
  } else {
    finished->setValue(std::move(images));
  }
}

bool PersonRecorder::isRecording() const {
  std::lock_guard lock(state_->mutex);
  return state_->result.has_value();
}

}  // namespace tavo::tracking
