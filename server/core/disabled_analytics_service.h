#pragma once

#include "core/analytics_service.h"
#include "core/logging.h"

namespace tavo::core {

// Stands in for usage analytics until the analytics area exists (and in tests): it sends nothing and only
// notes the switch in the log.
class DisabledAnalyticsService final : public AnalyticsService {
 public:
  // AnalyticsService
  void update(bool enabled) override {
    logger_.info("Updating analytics config (enabled: %s)", enabled ? "true" : "false");
  }

 private:
  Logger logger_{"tavo.analytics"};
};

}  // namespace tavo::core
