#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

namespace tavo::devices {

// The browser preview over the "/ws" WebSocket. Video input components offer it every frame of their device;
// it copies what it keeps and returns at once, so the frame road never waits for a browser.
class ClientSocket {
 public:
  virtual ~ClientSocket() = default;
  // Does nothing while no browser is connected.
  virtual void broadcastPreviewFrame(std::int64_t deviceId, const cv::Mat& picture) = 0;
};

}  // namespace tavo::devices
