#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "devices/component_state.h"

namespace tavo::devices {

// A component's current state and user-facing message, shown per component in the device's REST form. A missing
// message differs from an empty one.
struct ComponentFeedback {
  ComponentState state = ComponentState::OFF;
  std::optional<std::string> message;

  bool operator==(const ComponentFeedback&) const = default;

  // "ComponentFeedback[state=ERROR, message=Missing video input]"; a missing message reads "null".
  std::string toString() const;
};

// {"state": "ERROR", "message": "..."}; a missing message is null.
void to_json(nlohmann::ordered_json& json, const ComponentFeedback& feedback);
void from_json(const nlohmann::ordered_json& json, ComponentFeedback& feedback);

}  // namespace tavo::devices
