/*
 * Declares the conversions, from a single move up to a whole project, that the preset service runs
 * before telling an automatic-move director that a move was applied.
 */
#pragma once

#include <optional>
#include <vector>

#include "db/preset_command.h"
#include "db/preset_entity.h"
#include "db/project_entity.h"
#include "devices/director_component.h"

namespace tavo::presets {

// The stored records as the automatic-move director role takes them.
devices::PresetPosition presetPositionOf(const db::MoveCameraToPositionPresetCommand& command);
devices::DirectorPreset directorPresetOf(const db::PresetEntity& preset);
std::vector<devices::DirectorPreset> directorPresetsOf(const std::vector<db::PresetEntity>& presets);
// No project gives std::nullopt, not an empty project.
std::optional<devices::DirectorProject> directorProjectOf(const std::optional<db::ProjectEntity>& project);

}  // namespace tavo::presets
