#include "devices/component_id.h"

#include <stdexcept>
#include <string>

#include "devices/component_kinds.h"

namespace tavo::devices {
namespace {

constexpr std::array<std::string_view, kBaseKindCount> kBaseKindNames{
    "InputComponent",      "AudioAnalyzerComponent",    "TrackerComponent",  "PresentationAnalyzerComponent",
    "DirectorComponent",   "ControllerComponent",       "RecorderComponent", "AutoCutComponent",
    "VMixFramerComponent", "PositionalTriggerComponent"};

const KindFacts& info(ComponentId id) {
  auto index = static_cast<std::size_t>(id);
  if (index >= kKindFacts.size()) throw std::invalid_argument("Unknown component kind " + std::to_string(index));
  return kKindFacts[index];
}

template <typename Json>
void writeId(Json& json, ComponentId id) {
  json = std::string(componentIdName(id));
}

template <typename Json>
void readId(const Json& json, ComponentId& id) {
  if (!json.is_string()) throw std::invalid_argument("A component kind must be a text");
  id = parseComponentId(json.template get_ref<const std::string&>());
}

}  // namespace

const std::array<ComponentId, kComponentIdCount>& allComponentIds() {
  static const std::array<ComponentId, kComponentIdCount> ids = [] {
    std::array<ComponentId, kComponentIdCount> all{};
    for (std::size_t i = 0; i < kKindFacts.size(); ++i) all[i] = kKindFacts[i].id;
    return all;
  }();
  return ids;
}

BaseKind getBaseClass(ComponentId id) {
  return info(id).base;
}
std::string_view componentIdName(ComponentId id) {
  return info(id).name;
}
std::string_view componentClassName(ComponentId id) {
  return info(id).className;
}
std::string_view settingsRecordName(ComponentId id) {
  return info(id).settingsName;
}
std::string_view settingsKey(ComponentId id) {
  return info(id).key;
}

std::string_view baseKindName(BaseKind kind) {
  auto index = static_cast<std::size_t>(kind);
  if (index >= kBaseKindNames.size()) throw std::invalid_argument("Unknown base kind " + std::to_string(index));
  return kBaseKindNames[index];
}

ComponentId parseComponentId(std::string_view name) {
  for (const auto& kind : kKindFacts) {
    if (kind.name == name) return kind.id;
  }
  throw std::invalid_argument("No component kind named " + std::string(name));
}

void to_json(nlohmann::json& json, ComponentId id) {
  writeId(json, id);
}
void from_json(const nlohmann::json& json, ComponentId& id) {
  readId(json, id);
}
void to_json(nlohmann::ordered_json& json, ComponentId id) {
  writeId(json, id);
}
void from_json(const nlohmann::ordered_json& json, ComponentId& id) {
  readId(json, id);
}

}  // namespace tavo::devices
