#include "devices/component_patch_dto.h"

#include <stdexcept>

#include "devices/component_kinds.h"

namespace tavo::devices {
namespace {

constexpr const auto& kKeyOrder = kDocumentOrder;

std::size_t positionOf(ComponentId kind) {
  auto ordinal = static_cast<std::size_t>(kind);
  if (ordinal >= kKindFacts.size()) throw std::invalid_argument("Unknown component kind");
  return kKindFacts[ordinal].documentPosition;
}

// At most one kind of `group` present.
bool atMostOne(const ComponentPatchDto& document, ExclusiveGroup group) {
  bool seen = false;
  for (const auto& facts : kKindFacts) {
    if (facts.group != group || !document.get(facts.id)) continue;
    if (seen) return false;
    seen = true;
  }
  return true;
}

}  // namespace

const std::array<ComponentId, ComponentPatchDto::kSize>& ComponentPatchDto::keyOrder() {
  return kKeyOrder;
}

const SettingsPtr& ComponentPatchDto::get(ComponentId kind) const {
  return components_[positionOf(kind)];
}

ComponentPatchDto ComponentPatchDto::with(ComponentId kind, SettingsPtr settings) const {
  auto components = components_;
  components[positionOf(kind)] = std::move(settings);
  return ComponentPatchDto(std::move(components));
}

bool ComponentPatchDto::checkValid() const {
  for (auto group : {ExclusiveGroup::INPUT, ExclusiveGroup::CONTROLLER, ExclusiveGroup::DIRECTOR,
                     ExclusiveGroup::ANALYSIS, ExclusiveGroup::AUTO_CUT}) {
    if (!atMostOne(*this, group)) return false;
  }
  return true;
}

nlohmann::ordered_json ComponentPatchDto::toJson() const {
  auto json = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kSize; ++i) {
    const std::string key(settingsKey(kKeyOrder[i]));
    json[key] = components_[i] ? components_[i]->toJson() : nlohmann::ordered_json(nullptr);
  }
  return json;
}

ComponentPatchDto ComponentPatchDto::fromJson(const nlohmann::ordered_json& json,
                                              const ComponentSettingsReader& reader) {
  if (!json.is_object()) throw std::invalid_argument("A component settings document must be a JSON object");
  std::array<SettingsPtr, kSize> components;
  for (std::size_t i = 0; i < kSize; ++i) {
    auto value = json.find(std::string(settingsKey(kKeyOrder[i])));
    if (value == json.end() || value->is_null()) continue;
    components[i] = reader.readSettings(kKeyOrder[i], *value);
  }
  return ComponentPatchDto(std::move(components));
}

std::string ComponentPatchDto::toString() const {
  std::string text = "ComponentPatchDto[";
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i > 0) text += ", ";
    text += settingsKey(kKeyOrder[i]);
    text += '=';
    text += components_[i] ? components_[i]->toString() : "null";
  }
  return text + "]";
}

std::int32_t ComponentPatchDto::hashCode() const {
  std::uint32_t hash = 0;
  for (const auto& component : components_) {
    hash = 31 * hash + static_cast<std::uint32_t>(component ? component->hashCode() : 0);
  }
  return static_cast<std::int32_t>(hash);
}

bool operator==(const ComponentPatchDto& a, const ComponentPatchDto& b) {
  for (std::size_t i = 0; i < ComponentPatchDto::kSize; ++i) {
    const auto& left = a.components_[i];
    const auto& right = b.components_[i];
    if (!left || !right) {
      if (left || right) return false;
      continue;
    }
    if (left != right && !left->equals(*right)) return false;
  }
  return true;
}

}  // namespace tavo::devices
