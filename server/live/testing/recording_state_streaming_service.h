#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "live/state_streaming_service.h"

namespace tavo::live::testing {

// Keeps every live-state record sent, for tests and for builds without live channels.
class RecordingStateStreamingService final : public StateStreamingService {
 public:
  void sendStates(std::vector<StateDto> states) override {
    if (beforeRecord_) {
      for (const auto& state : states) beforeRecord_(state);
    }
    std::lock_guard lock(mutex_);
    for (auto& state : states) states_.push_back(std::move(state));
  }

  // Called on the sender's thread before a record is kept, so a test can hold a sender there; set before sending.
  void setBeforeRecord(std::function<void(const StateDto&)> hook) { beforeRecord_ = std::move(hook); }

  std::vector<StateDto> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  std::function<void(const StateDto&)> beforeRecord_;
  mutable std::mutex mutex_;
  std::vector<StateDto> states_;
};

}  // namespace tavo::live::testing
