#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tavo::analytics {

// Where the REST resources report what the user did ("device_created", "component_enabled"), once the action
// has succeeded. The analytics client decides whether anything leaves the machine; callers never wait on it.
class UsageAnalytics {
 public:
  virtual ~UsageAnalytics() = default;

  // `properties` is a JSON object of texts, integers, numbers and booleans. Never throws.
  virtual void captureEvent(std::string_view event, const nlohmann::json& properties) = 0;
  void captureEvent(std::string_view event) { captureEvent(event, nlohmann::json::object()); }
};

}  // namespace tavo::analytics
