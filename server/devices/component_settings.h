#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "devices/component_id.h"

namespace tavo::devices {

// The immutable settings record of one component kind. Devices cache and compare them, the settings document
// writes and reads them; each kind's record says what it holds. Records are shared as pointers to const.
class ComponentSettings {
 public:
  virtual ~ComponentSettings() = default;

  // Simple name of the record type ("NDIInputComponentSettings"); log lines and type checks use it.
  virtual std::string_view typeName() const = 0;
  // Record-style text for log lines. Passwords never appear in it.
  virtual std::string toString() const = 0;
  // The record's JSON object, component names as keys.
  virtual nlohmann::ordered_json toJson() const = 0;
  // Value equality; a record of another type is never equal.
  virtual bool equals(const ComponentSettings& other) const = 0;
  // 32-bit hash consistent with equals().
  virtual std::int32_t hashCode() const = 0;
};

using SettingsPtr = std::shared_ptr<const ComponentSettings>;

// Thrown when a component is handed a settings record of a type it does not take.
class SettingsTypeMismatchError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Turns one kind's JSON settings into its record. The component factory implements it with the readers that the
// kinds registered; documents read through it.
class ComponentSettingsReader {
 public:
  virtual ~ComponentSettingsReader() = default;
  // `json` is never null; a value of the wrong shape throws std::invalid_argument or a JSON error.
  virtual SettingsPtr readSettings(ComponentId kind, const nlohmann::ordered_json& json) const = 0;
};

// Java-style 32-bit string hash, so that records hash text the same way everywhere.
std::int32_t textHashCode(std::string_view text);

}  // namespace tavo::devices
