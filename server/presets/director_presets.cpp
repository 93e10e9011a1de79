/*
 * Turns stored projects and presets into the plain values a director works with. Each function
 * builds on a smaller one: a project converts its presets, a preset its moves, a move its
 * position.
 */
#include "presets/director_presets.h"

#include <variant>

namespace tavo::presets {

devices::PresetPosition presetPositionOf(const db::MoveCameraToPositionPresetCommand& command) {
  return {command.deviceId, command.pan, command.tilt, command.zoom};
}

devices::DirectorPreset directorPresetOf(const db::PresetEntity& preset) {
  devices::DirectorPreset value{preset.getId(), preset.getName(), {}, preset.getMetadata()};
  for (const auto& command : preset.getCommands()) {
    // Commands of other kinds are skipped, so a preset that only sets a gain gets empty moves yet
    // still keeps its place in the list.
    if (const auto* move = std::get_if<db::MoveCameraToPositionPresetCommand>(&command)) {
      value.moves.push_back(presetPositionOf(*move));
    }
  }
  return value;
}

std::vector<devices::DirectorPreset> directorPresetsOf(const std::vector<db::PresetEntity>& presets) {
  std::vector<devices::DirectorPreset> values;
  values.reserve(presets.size());
  for (const auto& preset : presets) values.push_back(directorPresetOf(preset));
  return values;
}

std::optional<devices::DirectorProject> directorProjectOf(const std::optional<db::ProjectEntity>& project) {
  if (!project) return std::nullopt;
  return devices::DirectorProject{project->getId(), directorPresetsOf(project->getPresets())};
}

}  // namespace tavo::presets
