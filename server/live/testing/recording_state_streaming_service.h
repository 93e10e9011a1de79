#pragma once

#include <mutex>
#include <vector>

#include "live/state_streaming_service.h"

namespace tavo::live::testing {

// Keeps every live-state record sent, for tests and for builds without live channels.
class RecordingStateStreamingService final : public StateStreamingService {
 public:
  void sendStates(std::vector<StateDto> states) override {
    std::lock_guard lock(mutex_);
    for (auto& state : states) states_.push_back(std::move(state));
  }

  std::vector<StateDto> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<StateDto> states_;
};

}  // namespace tavo::live::testing
