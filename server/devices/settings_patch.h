#pragma once

#include "devices/component_settings.h"
#include "records/component_settings_patch.h"

namespace tavo::devices {

// A settings record that a preset may change in part: the present fields of the patch replace the record's.
class Patchable {
 public:
  virtual ~Patchable() = default;
  // A new record of the same type; throws std::invalid_argument when the patch is of another kind.
  virtual SettingsPtr patched(const records::ComponentSettingsPatch& patch) const = 0;
};

}  // namespace tavo::devices
