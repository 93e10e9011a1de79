#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tavo::devices {

// The state a component shows in the browser and in its feedback log line. The framework does not interpret it;
// each component decides its own.
enum class ComponentState { LOADING, RUNNING, WARN, ERROR, OFF };

std::string_view componentStateName(ComponentState state);
// Exact name lookup; any other text throws std::invalid_argument.
ComponentState parseComponentState(std::string_view name);

void to_json(nlohmann::json& json, ComponentState state);
void from_json(const nlohmann::json& json, ComponentState& state);
void to_json(nlohmann::ordered_json& json, ComponentState state);
void from_json(const nlohmann::ordered_json& json, ComponentState& state);

}  // namespace tavo::devices
