/*
 * Replaces preset execution with bookkeeping: execute records the call, then passes each device
 * its commands reference to hold, which publishes a new table of active presets. The query methods
 * answer from that table, so presets installed by a test and presets executed by the code under
 * test look alike. The `blocked` and `allowed` flags just answer their queries; execute does not
 * consult them.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "presets/preset_service.h"

namespace tavo::presets::testing {

// A preset service whose active presets the test installs; executions are recorded and answered with one
// successful feedback per command, and make the preset the active one of every device it names.
class FakePresetService final : public PresetService {
 public:
  struct Execution {
    std::int64_t presetId;
    double speed;
    bool automatic;
    bool force;
    bool operator==(const Execution&) const = default;
  };

  std::shared_ptr<ActivePreset> hold(std::int64_t deviceId, std::int64_t presetId, bool automatic = false,
                                     std::int64_t activeSince = 0) {
    auto activePreset = std::make_shared<ActivePreset>(presetId, automatic, activeSince);
    std::lock_guard lock(mutex_);
    // The current table is copied, changed and then swapped in, never edited in place, so a table
    // a caller already got from getActivePresets() keeps its contents. An earlier preset of the
    // same device is replaced.
    auto table = std::make_shared<ActivePresetTable>(*table_, 1);
    (*table)[deviceId] = activePreset;
    table_ = std::move(table);
    return activePreset;
  }
  std::vector<Execution> executions() const {
    std::lock_guard lock(mutex_);
    return executions_;
  }
  bool blocked = false;
  bool allowed = true;
  // Runs inside every execution, before it is recorded; lets a test look at the caller's context.
  std::function<void(const db::PresetEntity&)> onExecute;

  // PresetService
  using PresetService::checkIfPresetIsAllowed;
  using PresetService::execute;
  std::vector<PresetFeedback> execute(const db::PresetEntity& preset, double speed, bool automatic,
                                      bool force) override {
    // A preset without an id is refused before the hook runs and before anything is recorded.
    if (!preset.getId()) throw std::invalid_argument("Preset ID is null");
    if (onExecute) onExecute(preset);
    {
      // The lock ends with this block because hold() below takes the same mutex. The hook ran
      // before it, also unlocked, so it may call executions() and will not find the current call
      // there.
      std::lock_guard lock(mutex_);
      executions_.push_back({*preset.getId(), speed, automatic, force});
    }
    for (const auto& command : preset.getCommands()) {
      // A command that references no device activates nothing but still gets its feedback. Two
      // devices in one preset get two separate ActivePreset objects with the same preset id.
      if (auto deviceId = db::referencedDeviceId(command)) hold(*deviceId, *preset.getId(), automatic);
    }
    return std::vector<PresetFeedback>(preset.getCommands().size(), PresetFeedback::success("Done"));
  }
  ActivePresets getActivePresets() const override {
    std::lock_guard lock(mutex_);
    return table_;
  }
  std::optional<std::int64_t> getDeviceIdForActivePreset(std::int64_t presetId) const override {
    for (const auto& [deviceId, activePreset] : *getActivePresets()) {
      // If several devices hold the preset, the first one met in the table's iteration order is
      // returned.
      if (activePreset->getId() == presetId) return deviceId;
    }
    return std::nullopt;
  }
  std::shared_ptr<ActivePreset> getActivePresetById(std::int64_t presetId) const override {
    auto deviceId = getDeviceIdForActivePreset(presetId);
    return deviceId ? getActivePresets()->at(*deviceId) : nullptr;
  }
  bool checkIfPresetIsAllowed(const db::PresetEntity&, bool) override { return allowed; }
  bool isPresetBlocked(const db::PresetEntity&) override { return blocked; }
  bool isGainControlEnabled() const override { return gainControl_; }
  void setGainControl(bool enabled) override { gainControl_ = enabled; }

 private:
  mutable std::mutex mutex_;
  // Starts as an empty table rather than null, so readers can dereference it before anything is
  // held.
  ActivePresets table_ = std::make_shared<const ActivePresetTable>();
  std::vector<Execution> executions_;
  bool gainControl_ = false;
};

}  // namespace tavo::presets::testing
