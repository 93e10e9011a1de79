#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "devices/component_settings.h"

namespace tavo::devices {

// The whole component configuration of a device: for every kind its settings record or nothing. It is the
// device row's stored JSON, the `components` of the device's REST form and the `patch` of a device update; the
// registry compares it before and after a change to decide whether to save. Immutable.
class ComponentPatchDto {
 public:
  static constexpr std::size_t kSize = kComponentIdCount;

  // Every component empty.
  ComponentPatchDto() = default;
  // Components in document key order (keyOrder()); any may be empty.
  explicit ComponentPatchDto(std::array<SettingsPtr, kSize> components) : components_(std::move(components)) {}

  // The kinds in the order of the document's keys, which is not the kinds' ordinal order.
  static const std::array<ComponentId, kSize>& keyOrder();

  const SettingsPtr& get(ComponentId kind) const;
  // A copy with the kind's component replaced.
  ComponentPatchDto with(ComponentId kind, SettingsPtr settings) const;

  // At most one present component in each of the groups inputs, controllers, directors, detectors (trackers
  // and the presentation analyser together) and automatic cutting. Devices do not apply it themselves.
  bool checkValid() const;

  // All keys in key order, an empty component as null.
  nlohmann::ordered_json toJson() const;
  // Keys in any order; a missing key or null is empty, an unknown key is ignored. Throws std::invalid_argument
  // (or a JSON error from a record's reader) when the value is not a document.
  static ComponentPatchDto fromJson(const nlohmann::ordered_json& json, const ComponentSettingsReader& reader);

  // "ComponentPatchDto[audioInput=null, ..., positionalTrigger=null]" with the records' own text forms.
  std::string toString() const;
  // 31 * previous + component hash (0 when empty) over the key order, in 32-bit arithmetic.
  std::int32_t hashCode() const;

  // Both empty or both equal by the record's own equality, for every component.
  friend bool operator==(const ComponentPatchDto& a, const ComponentPatchDto& b);

 private:
  std::array<SettingsPtr, kSize> components_;
};

}  // namespace tavo::devices
