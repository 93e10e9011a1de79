/*
 * Appends each batch sent to a list behind one mutex and hands out copies of it, so a caller can
 * go through its copy while others keep sending.
 */
#include "live/testing/recording_state_streaming_service.h"

#include <utility>

namespace tavo::live::testing {

RecordingStateStreamingService::RecordingStateStreamingService() = default;
RecordingStateStreamingService::~RecordingStateStreamingService() = default;

void RecordingStateStreamingService::sendStates(std::vector<StateDto> states) {
  // The hook sees the whole batch before the lock is taken, so one that blocks holds up its sender
  // but not a caller of states().
  if (beforeRecord_) {
    for (const auto& state : states) beforeRecord_(state);
  }
  std::lock_guard lock(mutex_);
  for (auto& state : states) states_.push_back(std::move(state));
}

void RecordingStateStreamingService::setBeforeRecord(std::function<void(const StateDto&)> hook) {
  beforeRecord_ = std::move(hook);
}

std::vector<StateDto> RecordingStateStreamingService::states() const {
  std::lock_guard lock(mutex_);
  return states_;
}

}  // namespace tavo::live::testing
