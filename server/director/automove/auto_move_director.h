#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "devices/director_component.h"
#include "director/auto_move_director_component_settings.h"
#include "director/tracking_director.h"
#include "presets/active_preset.h"
#include "ptz/ptz_controller.h"

namespace tavo::director::automove {

// Moves a camera by itself after a preset was applied: after the configured delay either a slow random drift of
// pan, tilt and zoom that runs until something else commands the camera, or the next preset of a tour, picked
// at random among the presets within a distance window of the applied one. Its component ticks it every 100 ms.
//
// Threads: update() runs on the component's tick. The preset callback comes from the preset service, the
// triggers and the stop from REST handlers: the schedule and the random generator sit behind one mutex, never
// held while the camera or the preset service is called.
class AutoMoveDirector final : public Director {
 public:
  struct Move {
    double panSpeed = 0.0;
    double tiltSpeed = 0.0;
    double zoomSpeed = 0.0;
    // "Move[panSpeed=0.01, tiltSpeed=-0.02, zoomSpeed=0.03]"
    std::string toString() const;
  };

  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  // Plays the chosen preset, automatically, at `speed`.
  using PresetPlayer = std::function<void(const devices::DirectorPreset& preset, double speed)>;
  // Where the camera goes for a target: the nearest position its limits allow (PTZController::reachablePosition).
  // None: wherever it is sent.
  using CameraLimits = std::function<geometry::PTZPosition(const geometry::PTZPosition& target)>;

  AutoMoveDirector(PresetPlayer play, core::Stopwatch& stopwatch, director::AutoMoveDirectorComponentSettings settings,
                   std::mt19937_64 random = std::mt19937_64(std::random_device{}()), CameraLimits limits = {});

  // One tick. `trackingData` is not used; nothing happens without a controller or while it is busy.
  void update(const tracking::Tracker* trackingData, ptz::PTZController* controller);
  void onPresetCommandApplied(const std::optional<devices::DirectorProject>& project,
                              const devices::PresetPosition& command,
                              const std::shared_ptr<presets::ActivePreset>& activePreset);
  // A random move now or after the delay.
  void triggerRandomAutoMove(bool immediate);
  // Picks a preset near the applied one (or near `command` when the active preset is not found applied) and arms
  // the transition to it; false when none qualifies.
  bool triggerRandomClosePresetMove(const std::vector<devices::DirectorPreset>& presets,
                                    const devices::PresetPosition& command,
                                    const std::shared_ptr<presets::ActivePreset>& activePreset, bool immediate);
  // The next tick that finds the camera free stops it.
  void requestStop() { stopRequested_.store(true); }

  // Whether `preset` is a valid next stop after `applied`: one camera move of the same device, the same filter
  // value, within the distance window and not the same place. Both are judged where the camera goes for them, as
  // their arrival is: an axis a move leaves out at its default, within the camera's limits.
  bool isTransitionToPresetValid(const devices::DirectorPreset& preset, const devices::PresetPosition& applied,
                                 const std::optional<std::string>& filterValue) const;
  // Speeds in [-max/2, max/2) per axis; draws whose sum is at most 1 are drawn again.
  Move getRandomMove();

  const director::AutoMoveDirectorComponentSettings& settings() const { return settings_; }
  std::int64_t nextRandomMoveAt() const;
  std::int64_t presetMoveAt() const;
  std::optional<std::int64_t> pendingPresetId() const;
  bool isStopRequested() const { return stopRequested_.load(); }

 private:
  // now + delay (0 when immediate), never past the end of the clock.
  std::int64_t dueTime(bool immediate) const;
  Move randomMoveLocked();

  // Where the camera goes for `move`.
  geometry::PTZPosition sentTo(const devices::PresetPosition& move) const;

  PresetPlayer play_;
  core::Stopwatch& stopwatch_;
  const CameraLimits limits_;
  const director::AutoMoveDirectorComponentSettings settings_;
  std::atomic<bool> stopRequested_{false};

  // The schedule, under mutex_.
  mutable std::mutex mutex_;
  std::mt19937_64 random_;
  std::optional<devices::DirectorPreset> pendingPreset_;
  std::int64_t nextRandomMoveAt_ = kNever;
  std::int64_t presetMoveAt_ = -1;
};

// "Preset[id=4, name=Stage left]", for log lines.
std::string presetText(const devices::DirectorPreset& preset);

}  // namespace tavo::director::automove
