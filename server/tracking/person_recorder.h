#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

#include "core/logging.h"
#include "input/video_frame.h"
#include "runtime/future.h"
#include "tracking/person.h"

namespace tavo::tracking {

// Collects face images of a person tracker's target while a face-learning request runs: five crops of the
// target's face box, from frames at least a second apart in which the face is visible. Each crop is a view into
// its frame's pixels. Owned by one tracker, which calls both operations under its lock; a caller that cancels
// the result (from any thread) stops the recording.
class PersonRecorder {
 public:
  static constexpr std::size_t kImageCount = 5;
  static constexpr std::int64_t kMinimumSpacingNanos = 1'000'000'001;

  PersonRecorder() : state_(std::make_shared<State>()) {}
  PersonRecorder(const PersonRecorder&) = delete;
  PersonRecorder& operator=(const PersonRecorder&) = delete;
  // A recording still running fails like a replaced one: nobody waits for ever.
  ~PersonRecorder();

  // Starts a new recording from an empty list. A recording still running is replaced: its result fails with
  // "Face recording replaced by a newer one".
  runtime::Future<std::vector<cv::Mat>> recordTargetPersonFaces();
  // Called by the tracker in every update, after matching, with its current target (may be null). Without a
  // target a running recording fails with "No target person set for recording".
  void updateRecordTargetPerson(const input::VideoFrame& frame, const std::shared_ptr<Person>& target);

  bool isRecording() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<cv::Mat> images;
    std::optional<runtime::Promise<std::vector<cv::Mat>>> result;
    std::uint64_t generation = 0;                // which recording the result belongs to
    std::optional<std::int64_t> lastRecordTime;  // kept across recordings; none: never recorded
  };

  std::shared_ptr<State> state_;  // shared with the cancel hooks of the results
  core::Logger logger_{"tavo.tracking"};
};

}  // namespace tavo::tracking
