#include "devices/component_feedback.h"

#include <array>
#include <stdexcept>

namespace tavo::devices {
namespace {

constexpr std::array<std::string_view, 5> kStateNames{"LOADING", "RUNNING", "WARN", "ERROR", "OFF"};

template <typename Json>
void readState(const Json& json, ComponentState& state) {
  if (!json.is_string()) throw std::invalid_argument("A component state must be a text");
  state = parseComponentState(json.template get_ref<const std::string&>());
}

}  // namespace

std::string_view componentStateName(ComponentState state) {
  auto index = static_cast<std::size_t>(state);
  if (index >= kStateNames.size()) throw std::invalid_argument("Unknown component state");
  return kStateNames[index];
}

ComponentState parseComponentState(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<ComponentState>(i);
  }
  throw std::invalid_argument("No component state named " + std::string(name));
}

void to_json(nlohmann::json& json, ComponentState state) {
  json = std::string(componentStateName(state));
}
void from_json(const nlohmann::json& json, ComponentState& state) {
  readState(json, state);
}
void to_json(nlohmann::ordered_json& json, ComponentState state) {
  json = std::string(componentStateName(state));
}
void from_json(const nlohmann::ordered_json& json, ComponentState& state) {
  readState(json, state);
}

std::string ComponentFeedback::toString() const {
  return "ComponentFeedback[state=" + std::string(componentStateName(state)) + ", message=" + message.value_or("null") +
         "]";
}

void to_json(nlohmann::ordered_json& json, const ComponentFeedback& feedback) {
  json = nlohmann::ordered_json::object();
  json["state"] = feedback.state;
  json["message"] = feedback.message ? nlohmann::ordered_json(*feedback.message) : nlohmann::ordered_json(nullptr);
}

void from_json(const nlohmann::ordered_json& json, ComponentFeedback& feedback) {
  if (!json.is_object()) throw std::invalid_argument("A component feedback must be a JSON object");
  feedback = ComponentFeedback{};
  if (auto state = json.find("state"); state != json.end()) state->get_to(feedback.state);
  if (auto message = json.find("message"); message != json.end() && !message->is_null()) {
    if (!message->is_string()) throw std::invalid_argument("A feedback message must be a text");
    feedback.message = message->get<std::string>();
  }
}

}  // namespace tavo::devices
