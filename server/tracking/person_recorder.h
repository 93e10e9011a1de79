#pragma once

#include <memory>

#include "input/video_frame.h"
#include "tracking/person.h"

namespace tavo::tracking {

// Collects face images of a person tracker's target while a face-learning request runs. Until face learning is
// offered no recording is ever started, so each frame's call finds it idle and records nothing.
class PersonRecorder {
 public:
  // Called by the tracker in every update, after matching, with its current target (may be null).
  void updateRecordTargetPerson(const input::VideoFrame& frame, const std::shared_ptr<Person>& target) {
    static_cast<void>(frame);
    static_cast<void>(target);
  }

  bool isRecording() const { return false; }
};

}  // namespace tavo::tracking
