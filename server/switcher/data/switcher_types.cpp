#include "switcher/data/switcher_types.h"

#include <nlohmann/json.hpp>

namespace tavo::switcher {

std::string_view toString(LiveMode mode) {
  return mode == LiveMode::PROGRAM ? "PROGRAM" : "PREVIEW";
}

std::string_view toString(ConnectionStatus status) {
  return core::enumName(status, "DISCONNECTED");
}

std::string_view toString(InputType type) {
  return type == InputType::STANDARD ? "STANDARD" : "UPSTREAM_KEY";
}

std::string_view toString(SwitcherRecordingState state) {
  return core::enumName(state, "UNKNOWN");
}

std::string_view toString(SwitcherStreamingState state) {
  return core::enumName(state, "UNKNOWN");
}

std::string SwitcherInput::toString() const {
  return "SwitcherInput[id=" + id + ", name=" + name + ", type=" + std::string(switcher::toString(type)) + "]";
}

std::string ModelInfo::toString() const {
  return "ModelInfo[name=" + name + ", keyerCount=" + std::to_string(keyerCount) + "]";
}

namespace {
template <typename Json>
void writeInput(Json& json, const SwitcherInput& input) {
  json = Json::object();
  json["id"] = input.id;
  json["name"] = input.name;
  json["type"] = toString(input.type);
}
template <typename Json>
void writeModel(Json& json, const ModelInfo& info) {
  json = Json::object();
  json["name"] = info.name;
  json["keyerCount"] = info.keyerCount;
}
}  // namespace

void to_json(nlohmann::json& json, const SwitcherInput& input) {
  writeInput(json, input);
}
void to_json(nlohmann::json& json, const ModelInfo& info) {
  writeModel(json, info);
}
void to_json(nlohmann::ordered_json& json, const SwitcherInput& input) {
  writeInput(json, input);
}
void to_json(nlohmann::ordered_json& json, const ModelInfo& info) {
  writeModel(json, info);
}

}  // namespace tavo::switcher
