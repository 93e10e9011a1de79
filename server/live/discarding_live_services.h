#pragma once

#include "live/gui_update_service.h"
#include "live/state_streaming_service.h"

namespace tavo::live {

// Drop every change notification and live-state record. The composition root wires them while no live channel
// streams to the browser yet.
class DiscardingGUIUpdateService final : public GUIUpdateService {
 public:
  void pushUpdates(std::vector<GUIUpdate>) override {}
  void pushUpdate(GUIUpdate) override {}
};

class DiscardingStateStreamingService final : public StateStreamingService {
 public:
  void sendStates(std::vector<StateDto>) override {}
};

}  // namespace tavo::live
