#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "live/gui_update_service.h"

namespace tavo::live::testing {

// Keeps every pushed change notification, for tests and for builds without live channels.
class RecordingGUIUpdateService final : public GUIUpdateService {
 public:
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
