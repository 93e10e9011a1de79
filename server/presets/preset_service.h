#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "db/preset_entity.h"
#include "presets/active_preset.h"
#include "presets/active_preset_table.h"
#include "presets/preset_feedback.h"

namespace tavo::presets {

// Replays stored presets on the active project's devices and keeps the preset each device holds. Called by
// the preset REST resource, automatic cutting's shot scheduler and the lecture director; the active presets
// are read by directors, automatic cutting, components and the switcher's cut check, from any thread.
//
// An execution starts every command and returns without waiting for a camera; each command is answered by a
// feedback, never raised. Executions never interleave.
class PresetService {
 public:
  // Device id to the device's active preset; an immutable snapshot.
  using ActivePresets = std::shared_ptr<const ActivePresetTable>;

  static constexpr double kNoSpeed = -1.0;

  virtual ~PresetService() = default;

  std::vector<PresetFeedback> execute(const db::PresetEntity& preset) {
    return execute(preset, kNoSpeed, false, false);
  }
  std::vector<PresetFeedback> execute(const db::PresetEntity& preset, bool force) {
    return execute(preset, kNoSpeed, false, force);
  }
  // `speed` goes to the cameras unchanged (kNoSpeed: the camera's default); `automatic` is recorded in the
  // active preset; `force` moves cameras that are live on programme. Throws std::invalid_argument "Preset ID is
  // null" for a preset that was never stored.
  virtual std::vector<PresetFeedback> execute(const db::PresetEntity& preset, double speed, bool automatic,
                                              bool force) = 0;

  virtual ActivePresets getActivePresets() const = 0;
  // The first device in the table whose active preset has this id.
  virtual std::optional<std::int64_t> getDeviceIdForActivePreset(std::int64_t presetId) const = 0;
  virtual std::shared_ptr<ActivePreset> getActivePresetById(std::int64_t presetId) const = 0;

  // False when a device the preset names is live on programme of the connected switcher, or, with
  // `checkPreview`, on its preview.
  virtual bool checkIfPresetIsAllowed(const db::PresetEntity& preset, bool checkPreview) = 0;
  bool checkIfPresetIsAllowed(const db::PresetEntity& preset) { return checkIfPresetIsAllowed(preset, false); }
  // True when a device the preset names is live on programme.
  virtual bool isPresetBlocked(const db::PresetEntity& preset) = 0;

  // Whether gain commands reach the cameras; a preference of the user.
  virtual bool isGainControlEnabled() const = 0;
  virtual void setGainControl(bool enabled) = 0;
};

}  // namespace tavo::presets
