#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/component_settings.h"

namespace tavo::devices {

// A preset's partial change of one tracker's or director's settings, as the device sees it: its JSON type
// discriminator, the optional enabled flag and its text form. The stored preset commands implement or adapt it.
class ComponentSettingsPatch {
 public:
  virtual ~ComponentSettingsPatch() = default;
  // PERSON_TRACK, HORSE_TRACK, AUTO_MOVE, HEAD_DIRECTOR, HORSE_DIRECTOR or LECTURE_DIRECTOR.
  virtual std::string_view type() const = 0;
  // Empty: leave the component's enabled state as it is.
  virtual std::optional<bool> enabled() const = 0;
  virtual std::string toString() const = 0;
};

// A settings record that a preset may change in part: the present fields of the patch replace the record's.
class Patchable {
 public:
  virtual ~Patchable() = default;
  // A new record of the same type; throws std::invalid_argument when the patch is of another kind.
  virtual SettingsPtr patched(const ComponentSettingsPatch& patch) const = 0;
};

}  // namespace tavo::devices
