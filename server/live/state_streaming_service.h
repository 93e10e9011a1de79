#pragma once

#include <vector>

#include "live/state_dto.h"

namespace tavo::live {

// Emits live-state records on the live-state stream. Components send through it; a worker delivers them, so
// the sender never waits and sees no failure.
class StateStreamingService {
 public:
  virtual ~StateStreamingService() = default;
  virtual void sendStates(std::vector<StateDto> states) = 0;

  void sendState(StateDto state) { sendStates({std::move(state)}); }
};

}  // namespace tavo::live
