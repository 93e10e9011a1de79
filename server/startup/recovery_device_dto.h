#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/component_id.h"

namespace tavo::core {

// One device of the recovery record: its id and the kinds of its components that were enabled. Crash recovery
// writes a list of these as JSON and enables those kinds again at the next start.
struct RecoveryDeviceDto {
  std::int64_t id = 0;
  std::vector<devices::ComponentId> enabledComponents;

  // Equal ids and the same kinds, whatever their order and repetition.
  bool operator==(const RecoveryDeviceDto& other) const;
  // "RecoveryDeviceDto[id=7, enabledComponents=[INPUT_NDI, PERSON_TRACKER]]".
  std::string toString() const;
};

// Compact JSON, [{"id":7,"enabledComponents":["INPUT_NDI"]}], as UTF-8 text.
std::string encodeRecoveryDevices(const std::vector<RecoveryDeviceDto>& devices);
// Reads that form, ignoring other keys. Throws std::invalid_argument for any other text, a kind name included
// that is no component kind.
std::vector<RecoveryDeviceDto> decodeRecoveryDevices(std::string_view json);

}  // namespace tavo::core

// Follows the equality: the id and the set of kinds.
template <>
struct std::hash<tavo::core::RecoveryDeviceDto> {
  std::size_t operator()(const tavo::core::RecoveryDeviceDto& device) const;
};
