#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "live/state_streaming_service.h"

namespace tavo::live::testing {

// Keeps every live-state record sent, for tests and for builds without live channels. Compiled once: copying
// the records instantiates the whole state variant, which cost every test that holds one.
class RecordingStateStreamingService final : public StateStreamingService {
 public:
  RecordingStateStreamingService();
  ~RecordingStateStreamingService() override;

  void sendStates(std::vector<StateDto> states) override;

  // Called on the sender's thread before a record is kept, so a test can hold a sender there; set before sending.
  void setBeforeRecord(std::function<void(const StateDto&)> hook);

  std::vector<StateDto> states() const;

 private:
  std::function<void(const StateDto&)> beforeRecord_;
  mutable std::mutex mutex_;
  std::vector<StateDto> states_;
};

}  // namespace tavo::live::testing
