#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "switcher/data/switcher_driver.h"

namespace tavo::switcher {

// The connection settings of one driver: an immutable record, stored in the project as its JSON (keys are the
// record's components) beside the driver's name. Drivers, the switcher service and the REST resource share them
// as SwitcherPropertiesPtr. A record that holds a password never shows it in its text form.
class SwitcherProperties {
 public:
  virtual ~SwitcherProperties() = default;

  // True exactly for the driver the record belongs to.
  virtual bool isFor(SwitcherDriver driver) const = 0;
  // The record's type name as messages show it ("AtemProperties").
  virtual std::string_view typeName() const = 0;
  // "AtemProperties[ip=10.0.0.5, meIndex=0, pipConfigList=[]]"; passwords as "***".
  virtual std::string toString() const = 0;
  // Every component, the password included: the stored form.
  virtual nlohmann::ordered_json toJson() const = 0;
  virtual bool equals(const SwitcherProperties& other) const = 0;
};

using SwitcherPropertiesPtr = std::shared_ptr<const SwitcherProperties>;

// The record a new driver of `driver` starts with and that a reset restores.
SwitcherPropertiesPtr defaultProperties(SwitcherDriver driver);

// The record type `driver` uses ("OBSProperties").
std::string_view propertiesTypeName(SwitcherDriver driver);

// Reads `json` as the record of `driver`: nullptr for the JSON null; keys the record lacks are ignored and keys
// the JSON lacks keep their default. Throws std::invalid_argument for a value of the wrong type or a JSON that is
// no object.
SwitcherPropertiesPtr readProperties(SwitcherDriver driver, const nlohmann::ordered_json& json);

// The same from stored text; std::invalid_argument also for text that is no JSON.
SwitcherPropertiesPtr readProperties(SwitcherDriver driver, std::string_view jsonText);

}  // namespace tavo::switcher
