#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "devices/device_change_listener.h"
#include "live/gui_update_service.h"

namespace tavo::live::testing {

// Keeps every pushed change notification, for tests and for builds without live channels; the device registry's
// changes arrive as the server's change stream makes them.
class RecordingGUIUpdateService final : public GUIUpdateService, public devices::DeviceChangeListener {
 public:
  void devicesChanged() override { pushUpdate(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED)); }
  void componentsChanged(std::int64_t deviceId) override {
    pushUpdate(GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, deviceId));
  }

  void pushUpdates(std::vector<GUIUpdate> updates) override {
    std::lock_guard lock(mutex_);
    for (auto& update : updates) updates_.push_back(std::move(update));
  }
  void pushUpdate(GUIUpdate update) override {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
  }

  std::vector<GUIUpdate> updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }
  // The notifications pushed so far, which are then forgotten.
  std::vector<GUIUpdate> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(updates_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<GUIUpdate> updates_;
};

}  // namespace tavo::live::testing
