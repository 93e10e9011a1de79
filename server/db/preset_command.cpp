/*
 * Implements the operations on preset commands by visiting the variant: the device reference and
 * the type string follow from the kind at compile time, while equality and text come from the
 * record shapes and the position check from the geometry code.
 */
#include "db/preset_command.h"

#include "geometry/impossible_position.h"

namespace tavo::db {

// A defaulted comparison would not do: it finds NaN unequal to NaN and 0.0 equal to -0.0.
bool MoveCameraToPositionPresetCommand::operator==(const MoveCameraToPositionPresetCommand& other) const {
  return records::sameValue(*this, other);
}
bool SetCameraGainPresetCommand::operator==(const SetCameraGainPresetCommand& other) const {
  return records::sameValue(*this, other);
}
bool ChangeComponentSettingsCommand::operator==(const ChangeComponentSettingsCommand& other) const {
  return records::sameValue(*this, other);
}

bool referencesDevice(const PresetCommand& command) {
  return std::visit([](const auto& kind) { return ReferencesDevice<std::decay_t<decltype(kind)>>; }, command);
}

std::optional<std::int64_t> referencedDeviceId(const PresetCommand& command) {
  return std::visit(
      [](const auto& kind) -> std::optional<std::int64_t> {
        // The branch is chosen at compile time, so a kind without a deviceId member would still
        // compile.
        if constexpr (ReferencesDevice<std::decay_t<decltype(kind)>>) {
          return kind.deviceId;
        } else {
          return std::nullopt;
        }
      },
      command);
}

std::string_view commandType(const PresetCommand& command) {
  return std::visit([](const auto& kind) { return records::RecordShape<std::decay_t<decltype(kind)>>::kType; },
                    command);
}

std::optional<std::string> impossiblePosition(const MoveCameraToPositionPresetCommand& command) {
  return geometry::impossiblePosition(command.pan, command.tilt, command.zoom, {"pan", "tilt", "zoom"});
}

std::string toString(const PresetCommand& command) {
  return records::toText(command);
}

}  // namespace tavo::db
