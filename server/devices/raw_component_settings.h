#pragma once

#include "devices/component_settings.h"

namespace tavo::devices {

// Settings of a kind whose typed record is not built into this server, kept as the JSON object it was read from
// (key order included) so that a device's document survives a load and save unchanged.
class RawComponentSettings final : public ComponentSettings {
 public:
  // `json` must be a JSON object.
  RawComponentSettings(ComponentId kind, nlohmann::ordered_json json);

  ComponentId kind() const { return kind_; }
  const nlohmann::ordered_json& json() const { return json_; }

  // ComponentSettings
  std::string_view typeName() const override { return settingsRecordName(kind_); }
  // The record name and the JSON, with the values of password keys masked.
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override { return json_; }
  // Same kind and the same JSON value; key order does not count.
  bool equals(const ComponentSettings& other) const override;
  std::int32_t hashCode() const override;

 private:
  ComponentId kind_;
  nlohmann::ordered_json json_;
};

// Reads every kind as raw settings; documents of tests and tools that know no typed record use it.
class RawSettingsReader final : public ComponentSettingsReader {
 public:
  SettingsPtr readSettings(ComponentId kind, const nlohmann::ordered_json& json) const override;
};

}  // namespace tavo::devices
