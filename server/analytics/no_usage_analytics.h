#pragma once

#include "analytics/usage_analytics.h"

namespace tavo::analytics {

// Usage analytics that sends nothing: stands in until the analytics client exists, and in tests that do not
// look at events.
class NoUsageAnalytics final : public UsageAnalytics {
 public:
  using UsageAnalytics::captureEvent;

  // UsageAnalytics
  void captureEvent(std::string_view, const nlohmann::json&) override {}
};

}  // namespace tavo::analytics
