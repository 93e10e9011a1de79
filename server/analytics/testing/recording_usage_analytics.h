#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analytics/usage_analytics.h"

namespace tavo::analytics::testing {

// Keeps every usage event as "name {properties}", for tests of the resources that report them.
class RecordingUsageAnalytics final : public UsageAnalytics {
 public:
  using UsageAnalytics::captureEvent;
  void captureEvent(std::string_view event, const nlohmann::json& properties) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + properties.dump());
  }
  // The events so far, which are then forgotten.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace tavo::analytics::testing
