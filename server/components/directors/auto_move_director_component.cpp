/*
 * Lets a camera move between presets by itself. Each build replaces the director and, when the
 * component is enabled and has a controller, schedules a periodic tick that calls the director's
 * update. Builds and ticks both run on the `builds_` sequence, so they never overlap, and a build
 * number lets a tick from an earlier build recognise itself as stale. Manual triggers skip that
 * sequence and call the current director from the caller's thread. A preset the director chooses
 * is looked up again before the preset service plays it.
 */
#include "components/directors/auto_move_director_component.h"

#include "components/device_core.h"
#include "db/preset_command.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"
#include "runtime/errors.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::controllerComponent;
using devices::devicesLogger;
using devices::DirectorPreset;
using devices::DirectorProject;
using devices::IllegalStateError;
using devices::PresetMoveResponse;
using devices::PresetPosition;

namespace {

const char* const kNoDirector = "Director is not initialized, probably disabled";

// The chosen preset as the active project stores it now, played automatically; one removed since it was chosen
// is not played.
void playStoredPreset(const AutoMoveDirectorComponent::Services& services, const DirectorPreset& preset, double speed) {
  // A preset without an id, or services without a `findPreset` function, count as not stored and
  // end in the warning too.
  auto stored = preset.id && services.findPreset ? services.findPreset(*preset.id) : std::nullopt;
  if (!stored) {
    devicesLogger().warn("Auto move preset %s is no longer stored, not activating it",
                         director::automove::presetText(preset));
    return;
  }
  static_cast<void>(services.presetService.execute(*stored, speed, true, false));
}

// Gives text such as "{3=null, 7=...}" for the log; an absent map and an empty one both give "{}".
std::string activePresetsText(const presets::PresetService::ActivePresets& active) {
  std::string text = "{";
  if (active) {
    bool first = true;
    for (const auto& [deviceId, preset] : *active) {
      if (!first) text += ", ";
      first = false;
      text += std::to_string(deviceId) + "=" + (preset ? preset->toString() : std::string("null"));
    }
  }
  return text + "}";
}

}  // namespace

// The sequence closes before the task is cancelled, otherwise a build still running could schedule
// a new task after the cancel. A tick that fires in between gets a RejectedError, which its task
// swallows.
AutoMoveDirectorComponent::~AutoMoveDirectorComponent() {
  builds_.close();  // a build or tick under way on another thread ends first
  if (tickTask_) tickTask_->cancel(false);
}

std::shared_ptr<const AutoMoveDirectorComponentSettingsRecord> AutoMoveDirectorComponent::defaults() {
  static const auto instance =
      AutoMoveDirectorComponentSettingsRecord::of(director::AutoMoveDirectorComponentSettings());
  return instance;
}

std::shared_ptr<ControllerComponent> AutoMoveDirectorComponent::controllerComponent() const {
  return followed_.get<ControllerComponent>();
}

std::shared_ptr<director::automove::AutoMoveDirector> AutoMoveDirectorComponent::autoMoveDirector() const {
  return std::dynamic_pointer_cast<director::automove::AutoMoveDirector>(director());
}

std::shared_ptr<director::automove::AutoMoveDirector> AutoMoveDirectorComponent::requireDirector() const {
  auto director = autoMoveDirector();
  if (!director) throw IllegalStateError(kNoDirector);
  return director;
}

// Both flags are needed: after a failed tick the task stays scheduled, so `ticking_` remains true
// while the ticks do nothing.
bool AutoMoveDirectorComponent::isTicking() const {
  return ticking_.load() && !tickFailed_.load();
}

ComponentFeedback AutoMoveDirectorComponent::getFeedback() const {
  auto controller = controllerComponent();
  return BaseDirectorComponent::getFeedback(nullptr, false, controller.get(), !tickFailed_.load());
}

// The old flag must be read before the new one is stored. Only a change from enabled to disabled
// stops the camera; disabling twice does not send a second stop. The build runs in either case,
// and when disabled it cancels the old task and schedules none.
void AutoMoveDirectorComponent::setEnabled(bool enabled) {
  const bool disabling = isEnabled() && !enabled;
  storeEnabled(enabled);
  buildDirector(disabling);
}

// The controller is followed even while the component is disabled, so that enabling it later finds
// the controller already there.
void AutoMoveDirectorComponent::onComponentUpdated(Component& component) {
  if (!followed_.follow(component)) return;
  if (isEnabled()) buildDirector();
}

void AutoMoveDirectorComponent::onComponentRemoved(Component& component) {
  // The forgotten controller's camera stops before the rebuild.
  if (!followed_.forget(component)) return;
  if (isEnabled()) buildDirector();
}

void AutoMoveDirectorComponent::buildDirector(bool stopCamera) {
  // At once when the sequence is idle; else queued, and the thread inside runs it next.
  try {
    builds_.execute([this, stopCamera] { buildOnSequence(stopCamera); });
  } catch (const runtime::RejectedError&) {
    // closed: the component is going away
  }
}

void AutoMoveDirectorComponent::buildOnSequence(bool stopCamera) {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  // Not interrupting: no tick runs now, they share the sequence.
  if (tickTask_) tickTask_->cancel(false);
  tickTask_.reset();
  // Marks ticks already queued as stale. If a tick of build 4 waits behind build 5, it then sees 5
  // in `build_`, not its own 4, and returns without moving the old controller.
  const std::uint64_t build = ++build_;
  auto component = controllerComponent();
  // After the old tick, so the stop is the last command the camera gets from it.
  if (stopCamera && component) {
    if (auto controller = component->getController()) controller->setMovement(0, 0, 0);
  }
  // Presets are compared where the camera goes for them, within the limits of the camera it holds then.
  auto limits = [weak = std::weak_ptr<BaseComponent>(weak_from_this())](const geometry::PTZPosition& target) {
    // The director belongs to this component, so a strong pointer in its callback would form a
    // cycle and keep both alive. Without a component or controller the target comes back
    // unlimited.
    auto self = weak.lock();
    auto controllerComponent = self ? static_cast<AutoMoveDirectorComponent&>(*self).controllerComponent() : nullptr;
    auto controller = controllerComponent ? controllerComponent->getController() : nullptr;
    return controller ? controller->reachablePosition(target.pan(), target.tilt(), target.fov()) : target;
  };
  // The callback gets its own copy of the services and so does not depend on this component.
  // Settings are read here, at build time, and each build draws a fresh random seed.
  auto director = std::make_shared<director::automove::AutoMoveDirector>(
      [services = services_](const DirectorPreset& preset, double speed) { playStoredPreset(services, preset, speed); },
      services_.stopwatch, settings()->record(), std::mt19937_64(std::random_device{}()), std::move(limits));
  setDirector(director);
  tickFailed_.store(false);
  // Without a controller, or while disabled, the new director exists but nothing ticks it.
  if (isEnabled() && component) {
    if (auto controller = component->getController()) {
      std::weak_ptr<BaseComponent> weak = weak_from_this();
      tickTask_ = services_.scheduler.scheduleAtFixedRate(
          [weak, controller, build] {
            // The periodic task holds the component weakly, so a scheduled task alone does not
            // keep it from being destroyed.
            auto self = weak.lock();
            if (!self) return;
            auto& component = static_cast<AutoMoveDirectorComponent&>(*self);
            try {
              // Capturing `self` keeps the `component` reference valid while the call waits in the
              // queue. With no initial delay the first tick may arrive while this build still
              // runs; it then waits its turn and finds the build complete.
              component.builds_.execute([&component, self, controller, build] { component.tick(controller, build); });
            } catch (const runtime::RejectedError&) {
            }
          },
          std::chrono::nanoseconds(0), kTickPeriod);
    }
  }
  // Stored before onStateChanged, so whoever reacts to the change reads the new value.
  ticking_.store(tickTask_ != nullptr);
  onStateChanged();
}

// One pass of the current build's director. A std::exception from it is logged once and sets
// `tickFailed_`, so later ticks return at the first check instead of failing again at every
// period. The next build clears the flag.
void AutoMoveDirectorComponent::tick(const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                     std::uint64_t build) {
  TAVO_DCHECK_ON_SEQUENCE(builds_);
  if (build != build_ || tickFailed_.load()) return;
  auto director = autoMoveDirector();
  if (!director) return;
  try {
    director->update(nullptr, controller.get());
  } catch (const std::exception& error) {
    auto device = getDevice();
    devicesLogger().error(error, "Auto move tick failed for device %s; it stops until the director is rebuilt",
                          device ? std::to_string(device->getId()) : std::string("null"));
    tickFailed_.store(true);
    onStateChanged();
  }
}

void AutoMoveDirectorComponent::triggerRandomAutoMove() {
  requireDirector()->triggerRandomAutoMove(true);
}

void AutoMoveDirectorComponent::stopAutoMove() {
  auto director = requireDirector();
  devicesLogger().info("Stopped auto move");
  director->requestStop();
}

// Checks run from the cheapest to the director itself, and the first that fails decides the
// answer. Missing presets, controller, camera state or active preset give a response value, while
// a missing device or director throws IllegalStateError. The director is required last, so its
// absence shows only when everything else is in place.
PresetMoveResponse AutoMoveDirectorComponent::triggerPresetMove(const std::vector<DirectorPreset>& presets) {
  auto device = getDevice();
  if (!device) throw IllegalStateError("The component is not attached to a device");
  const std::int64_t id = device->getId();
  devicesLogger().info("Triggering preset move for device %d", id);
  if (presets.empty()) {
    devicesLogger().info("Abort: No available presets for device %d", id);
    return PresetMoveResponse::NO_AVAILABLE_PRESETS;
  }
  auto component = controllerComponent();
  if (!component) {
    devicesLogger().info("Abort: No PTZ controller for device %d", id);
    return PresetMoveResponse::NO_PTZ_CONTROLLER;
  }
  auto controller = component->getController();
  if (!controller) {
    devicesLogger().info("Abort: PTZ controller is not stateful for device %d", id);
    return PresetMoveResponse::NO_PTZ_CONTROLLER;
  }
  // A camera without a state has no position to start from.
  auto state = controller->getState();
  if (!state) {
    devicesLogger().info("Abort: PTZ controller has no state for device %d", id);
    return PresetMoveResponse::NO_PTZ_CONTROLLER;
  }
  const double pan = state->getPanAngle();
  const double tilt = state->getTiltAngle();
  const double fov = state->getHorizontalFOV();
  auto active = services_.presetService.getActivePresets();
  devicesLogger().info("Device id %d active presets %s", id, activePresetsText(active));
  std::shared_ptr<presets::ActivePreset> activePreset;
  // No map, no entry for this device and a null entry all end as NO_ACTIVE_PRESET.
  if (active) {
    if (auto found = active->find(id); found != active->end()) activePreset = found->second;
  }
  if (!activePreset) return PresetMoveResponse::NO_ACTIVE_PRESET;
  auto director = requireDirector();
  const PresetPosition origin{id, pan, tilt, fov};
  // A refusal by the director gives the same answer as an empty preset list.
  return director->triggerRandomClosePresetMove(presets, origin, activePreset, true)
             ? PresetMoveResponse::SUCCESSFUL
             : PresetMoveResponse::NO_AVAILABLE_PRESETS;
}

// Without a director the command is ignored silently, unlike in the trigger methods, which throw.
void AutoMoveDirectorComponent::onPresetCommandApplied(const std::optional<DirectorProject>& project,
                                                       const PresetPosition& command,
                                                       const std::shared_ptr<presets::ActivePreset>& activePreset) {
  auto director = autoMoveDirector();
  if (!director) return;
  devicesLogger().info("Preset command applied: %s",
                       db::toString(db::PresetCommand(db::MoveCameraToPositionPresetCommand{
                           command.deviceId, command.pan, command.tilt, command.zoom})));
  director->onPresetCommandApplied(project, command, activePreset);
}

// The creator and the settings reader share one component id, so settings stored as JSON are read
// back as this component's record type. The services are copied into the creator, so the caller's
// object need not outlive this call.
void registerAutoMoveDirectorComponent(ComponentFactory& factory, const AutoMoveDirectorComponent::Services& services) {
  factory.registerComponent(ComponentId::DIRECTOR_AUTO_MOVE, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<AutoMoveDirectorComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::DIRECTOR_AUTO_MOVE,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return AutoMoveDirectorComponentSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
