#pragma once

#include <nlohmann/json_fwd.hpp>

#include "analytics/posthog_client.h"

namespace tavo::analytics {

// Where the log's error records are reported: the analytics service, or a recorder in tests.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual bool isEnabled() const = 0;
  // Sends the report at once; never throws.
  virtual void captureError(const ErrorReport& error, nlohmann::ordered_json properties) = 0;
};

}  // namespace tavo::analytics
