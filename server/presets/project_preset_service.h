#pragma once

#include <atomic>
#include <boost/container/flat_map.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "db/preset_command.h"
#include "devices/component_factory.h"
#include "devices/device_manager.h"
#include "geometry/preset_target.h"
#include "live/gui_update_service.h"
#include "panorama/panorama_capture_service.h"
#include "preferences/preferences_service.h"
#include "presets/preset_collaborators.h"
#include "presets/preset_service.h"
#include "ptz/ptz_state.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::devices {
class Component;
class ControllerComponent;
class DirectorComponent;
}  // namespace tavo::devices

namespace tavo::presets {

// The server's preset service: runs the commands of a preset on the devices of the registry, guards cameras
// that are live on programme or sweeping a panorama, and judges each camera move against the camera's state
// updates until the device holds another preset.
//
// Threads: executions run on the caller's thread under the service's re-entrant lock; state updates of the
// moves are judged on `workers`, under the evaluation lock of their active preset. The table of active
// presets is an immutable snapshot swapped under the service lock, so readers take no lock.
class ProjectPresetService final : public PresetService {
 public:
  struct Collaborators {
    devices::DeviceManager& devices;
    LiveSwitcher& switcher;
    live::GUIUpdateService& guiUpdates;
    PresetProject& project;
    PresetAppliedListener& appliedListener;
    devices::ComponentFactory& components;
    core::Stopwatch& clock;
    preferences::PreferencesService& preferences;
    panorama::PanoramaCaptureService& panorama;
    runtime::ScheduledExecutor& timer;  // bounds a director's pause
    runtime::Executor& workers;         // judges camera state updates, ends replaced subscriptions
  };

  static constexpr std::chrono::seconds kDirectorPauseTimeout{4};
  static constexpr double kPtEps = 0.08;
  static constexpr double kMinPtEps = 0.01;
  static constexpr double kZoomEps = 0.008;
  // Where a move goes on an axis its command leaves out, as near as the camera can. Its feedback judges the axes
  // the command sets; its arrival every axis, against the position the camera was sent to.
  static constexpr double kDefaultPan = geometry::kPresetDefaultPan;
  static constexpr double kDefaultTilt = geometry::kPresetDefaultTilt;
  static constexpr double kDefaultFov = geometry::kPresetDefaultFov;

  explicit ProjectPresetService(Collaborators collaborators);
  ~ProjectPresetService() override;

  // PresetService
  using PresetService::checkIfPresetIsAllowed;
  using PresetService::execute;
  std::vector<PresetFeedback> execute(const db::PresetEntity& preset, double speed, bool automatic,
                                      bool force) override;
  ActivePresets getActivePresets() const override;
  std::optional<std::int64_t> getDeviceIdForActivePreset(std::int64_t presetId) const override;
  std::shared_ptr<ActivePreset> getActivePresetById(std::int64_t presetId) const override;
  bool checkIfPresetIsAllowed(const db::PresetEntity& preset, bool checkPreview) override;
  bool isPresetBlocked(const db::PresetEntity& preset) override;
  bool isGainControlEnabled() const override;
  void setGainControl(bool enabled) override;

  // Whether the device the command names is live on programme of the connected switcher.
  bool isCommandBlocked(const db::PresetCommand& command);
  // Re-judges one move, which sent its camera to `sentTo`, against `state` (none: the camera's state ended) and
  // tells the listeners when the preset's applied state changed; `notify` also tells the browser.
  void onPtzStateUpdate(const db::MoveCameraToPositionPresetCommand& command, const geometry::PTZPosition& sentTo,
                        const std::shared_ptr<ptz::PTZState>& state, const std::shared_ptr<ActivePreset>& activePreset,
                        bool notify);
  // Whether the camera stands at `sentTo` on every axis, within the arrival tolerances.
  static bool checkCommandApplied(const geometry::PTZPosition& sentTo, const ptz::PTZState* state);
  // Tells the automatic-move director of the command's device that the move has arrived.
  void triggerDirectorPresetCallback(const db::MoveCameraToPositionPresetCommand& command,
                                     const std::shared_ptr<ActivePreset>& activePreset);

  static std::string getDeviceNotFoundMsg(std::optional<std::int64_t> deviceId);

 private:
  struct Camera {
    std::shared_ptr<ptz::StatefulPTZController> controller;
    std::shared_ptr<devices::DirectorComponent> director;
  };
  // A device's component in one slot and what it is as T, kept so that the same component is not cast again.
  // The weak reference keeps the component's owner block, so an equal owner is the same component, and keeps
  // an uninstalled component from living on here.
  template <typename T>
  struct CastSlot {
    std::weak_ptr<devices::Component> component;
    T* typed = nullptr;

    // Takes what the slot holds now, casting it only when it is another component than the one kept.
    void refresh(std::shared_ptr<devices::Component> current);
    // The kept component as T; none when the slot was empty or holds no T.
    std::shared_ptr<T> get() const;
  };
  // What a device's slots held when an execution last looked. It stands while the device is the same and its
  // components' generation has not moved, so repeated executions read no slot.
  struct CameraCasts {
    std::weak_ptr<devices::Device> device;
    std::optional<std::uint64_t> devicesGeneration;  // the registry's when `device` was looked up
    std::uint64_t generation = 0;
    CastSlot<devices::ControllerComponent> controller;
    CastSlot<devices::DirectorComponent> director;
  };
  // The device's enabled camera control and its director, or the feedback that refuses the command.
  std::variant<Camera, PresetFeedback> findCamera(std::int64_t deviceId);

  // The INFO lines of a preset's execution, kept from its last one: the preset and its commands are the same
  // nearly every time, and writing their names and numbers into a line costs more than the rest of the line.
  struct CommandLine {
    std::optional<db::PresetCommand> command;  // what `line` was written from
    std::string line;
  };
  struct PresetLines {
    std::string name;  // what `executing` was written from
    std::string executing;
    std::vector<CommandLine> commands;  // one per command
  };
  // The preset's kept lines, brought up to date; the lines of a bounded number of presets are kept. An execution
  // holds its lines to its end, so one started inside it (the mutex is recursive) gets lines of its own.
  std::shared_ptr<PresetLines> linesOf(const db::PresetEntity& preset);

  using Followers = ActivePreset::Followers;
  using LiveInputs = std::optional<std::vector<std::string>>;
  // The command's guards and its work. `inherited`: the followers of the executions this one replaces, for its
  // moves to take over. `line`: the command's line slot; none while INFO is off. `lineTime`: the clock reading
  // its line is stamped with; none: a reading of its own. `programme`: the programme the execution read just
  // before, for its first command to be judged by; none: the command reads it anew.
  struct CommandRun {
    double speed;
    bool force;
    Followers& inherited;
    CommandLine* line;
    const std::chrono::system_clock::time_point* lineTime;
    const LiveInputs* programme;
  };
  // Writes the command's INFO line from its slot (none: a spare one), rewriting it if the command changed.
  template <typename Kind>
  void logCommand(const CommandRun& run, const Kind& command);
  PresetFeedback tryExecute(const db::PresetCommand& command, const std::shared_ptr<ActivePreset>& activePreset,
                            const CommandRun& run);
  PresetFeedback executeMove(const db::MoveCameraToPositionPresetCommand& command,
                             const std::shared_ptr<ActivePreset>& activePreset, const CommandRun& run);
  PresetFeedback executeGain(const db::SetCameraGainPresetCommand& command, const CommandRun& run);
  // isCommandBlocked() against `programme` when given.
  bool isCommandBlocked(const db::PresetCommand& command, const LiveInputs* programme);
  // checkIfPresetIsAllowed() with the programme read by the caller.
  bool isPresetAllowedOn(const db::PresetEntity& preset, const LiveInputs& programme, bool checkPreview);
  PresetFeedback executeSettings(const db::ChangeComponentSettingsCommand& command);
  // Follows the arrival at `sentTo` of `move`, the started move to the command's position, and pauses the
  // director for it.
  void executeChecked(const db::MoveCameraToPositionPresetCommand& command, const geometry::PTZPosition& sentTo,
                      const runtime::Future<void>& move, const std::shared_ptr<ActivePreset>& activePreset,
                      const std::shared_ptr<ptz::StatefulPTZController>& controller,
                      const std::shared_ptr<devices::DirectorComponent>& director, Followers& inherited);
  // Logs once when the camera's wait for `move` ends while it does not stand at `sentTo`.
  static void warnWhenGivenUp(const runtime::Future<void>& move, std::int64_t deviceId,
                              const geometry::PTZPosition& sentTo, const std::shared_ptr<ptz::PTZState>& state,
                              const std::shared_ptr<ActivePreset>& activePreset);
  // Follows the move's camera state for `activePreset`: with a follower taken over from `inherited` where one
  // follows the same state, else with a new subscription.
  void follow(const db::MoveCameraToPositionPresetCommand& command, const geometry::PTZPosition& sentTo,
              const std::shared_ptr<ptz::PTZState>& state, const std::shared_ptr<ActivePreset>& activePreset,
              Followers& inherited);
  // Makes `activePreset` the preset of every device the commands name; replaced presets are frozen. Returns
  // their followers: the execution takes over those its moves can use and ends the rest.
  Followers install(const db::PresetEntity& preset, const std::shared_ptr<ActivePreset>& activePreset);
  // Publishes `table` as the active presets; the table it replaces is kept to be filled again when no reader
  // holds it any more.
  void publish(std::shared_ptr<ActivePresetTable> table);
  void endFollowers(Followers followers);
  // onPtzStateUpdate(), answering whether the preset is applied after it when the evaluation alone decided that:
  // evaluations are the only writers and wait for each other. None once it called a listener (which may have
  // started anything) or found the preset replaced.
  std::optional<bool> evaluate(const db::MoveCameraToPositionPresetCommand& command,
                               const geometry::PTZPosition& sentTo, const std::shared_ptr<ptz::PTZState>& state,
                               const std::shared_ptr<ActivePreset>& activePreset, bool notify);

  Collaborators c_;
  std::recursive_mutex executionMutex_;  // held through every execution
  // Both under executionMutex_; sorted arrays, as a project has a handful of cameras and presets and a lookup
  // by hash costs a division.
  boost::container::flat_map<std::int64_t, CameraCasts> cameraCasts_;                   // by device id
  boost::container::flat_map<std::int64_t, std::shared_ptr<PresetLines>> presetLines_;  // by preset id
  CommandLine spareLine_;  // for a line whose level was switched on during the execution
  // Written only under executionMutex_; read without a lock.
  std::atomic<ActivePresets> activePresets_;
  // Under executionMutex_: the table activePresets_ holds, so an execution reads it without the atomic's lock,
  // and an emptied earlier one that nobody else holds, so the next table needs no allocation.
  std::shared_ptr<ActivePresetTable> currentTable_;
  std::shared_ptr<ActivePresetTable> spareTable_;
  core::Logger logger_{"tavo.presets"};
};

}  // namespace tavo::presets
