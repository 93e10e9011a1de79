#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "devices/client_socket.h"

namespace tavo::devices::testing {

// Keeps the device id and pixel address of every offered preview frame; `fail` makes it throw instead.
class RecordingClientSocket final : public ClientSocket {
 public:
  struct Offer {
    std::int64_t deviceId;
    const void* pixels;
  };

  void broadcastPreviewFrame(std::int64_t deviceId, const input::VideoFramePtr& frame) override {
    std::lock_guard lock(mutex_);
    if (fail) throw std::runtime_error("preview queue broken");
    offers_.push_back({deviceId, frame ? frame->frame().data : nullptr});
  }
  std::vector<Offer> offers() const {
    std::lock_guard lock(mutex_);
    return offers_;
  }

  bool fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<Offer> offers_;
};

}  // namespace tavo::devices::testing
