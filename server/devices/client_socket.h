#pragma once

#include <cstdint>

#include "input/video_frame.h"

namespace tavo::devices {

// The browser preview over the "/ws" WebSocket. Video input components offer it every frame of their device;
// it holds the shared frame (read-only once emitted, so no copy) and returns at once, so the frame road never
// waits for a browser.
class ClientSocket {
 public:
  virtual ~ClientSocket() = default;
  // Does nothing while no browser is connected.
  virtual void broadcastPreviewFrame(std::int64_t deviceId, const input::VideoFramePtr& frame) = 0;
};

}  // namespace tavo::devices
