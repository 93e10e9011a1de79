#include "presets/project_preset_service.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <variant>

#include "core/error_text.h"
#include "core/java_text.h"
#include "devices/controller_component.h"
#include "devices/device.h"
#include "devices/director_component.h"
#include "geometry/preset_target.h"
#include "live/gui_update.h"
#include "presets/director_presets.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/single_streams.h"

namespace tavo::presets {
namespace {

// More presets than a project holds in practice; past it the kept lines start again.
constexpr std::size_t kPresetLinesKept = 256;

constexpr const char* kExecutingPreset = "Executing preset %s(%d)";
constexpr const char* kExecutingCommand = "Executing command %s";

// The answers of commands that went through: the same texts every time, shared by every feedback made of them.
const std::string kCameraMoved = "Camera moved to position";
const std::string kGainControlDisabled = "Gain control is disabled";
const std::string kCameraGainAdjusted = "Camera gain adjusted";
const std::string kComponentSettingsUpdated = "Component settings updated";
const PresetFeedback kCameraMovedFeedback = PresetFeedback::success(FeedbackText::shared(kCameraMoved));

// The logger of lines written after an execution, from whichever thread ends a camera's move.
const core::Logger& presetsLogger() {
  static const core::Logger logger("tavo.presets");
  return logger;
}

// The notification of every execution and of every change of a preset's applied state, checked once.
const live::GUIUpdate& activePresetUpdated() {
  static const auto update = live::GUIUpdate::of(live::GUIUpdateType::ACTIVE_PRESET_UPDATED);
  return update;
}

// The class name of an error without its namespaces, for errors that bring no message.
std::string shortKindName(const std::exception& error) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(error).name();
  std::free(demangled);
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// A rounding of the angle conversions is not a limit.
bool limited(double asked, double taken) {
  constexpr double kTolerance = 1e-9;
  return std::abs(asked - taken) > kTolerance;
}

// Narrower than any camera's tele end: the camera takes its narrowest view for it.
constexpr double kNarrowerThanAnyCamera = 1e-3;

// Which axes the command sets that the camera's limits change: every played move is judged, so this is all it
// costs when they go where asked.
struct ClampedAxes {
  bool pan;
  bool tilt;
  bool zoom;
  bool any() const { return pan || tilt || zoom; }
};

ClampedAxes clampedAxesOf(const db::MoveCameraToPositionPresetCommand& command, const geometry::PTZPosition& target,
                          const geometry::PTZPosition& reached) {
  return {.pan = command.pan && limited(target.pan(), reached.pan()),
          .tilt = command.tilt && limited(target.tilt(), reached.tilt()),
          .zoom = command.zoom && limited(target.fov(), reached.fov())};
}

// The clamped axes as "pan 0.19634954084936207 instead of 0.5".
std::string clampedAxesText(const db::MoveCameraToPositionPresetCommand& command, const ClampedAxes& clamped,
                            const geometry::PTZPosition& target, const geometry::PTZPosition& reached,
                            const ptz::PTZController& controller) {
  std::string axes;
  auto add = [&axes](const char* axis, double asked, double taken) {
    if (!axes.empty()) axes += ", ";
    axes += std::string(axis) + " " + core::formatDouble(taken) + " instead of " + core::formatDouble(asked);
  };
  if (clamped.pan) add("pan", target.pan(), reached.pan());
  if (clamped.tilt) add("tilt", target.tilt(), reached.tilt());
  if (clamped.zoom) add("zoom", target.fov(), reached.fov());
  // A pan or tilt left out is the centre, which holds no other axis back. A zoom left out is the widest view,
  // where a crop window has no room to pan or tilt: it is named when a narrower one would let them go further.
  if (!command.zoom && (clamped.pan || clamped.tilt)) {
    const auto narrow = controller.reachablePosition(target.pan(), target.tilt(), kNarrowerThanAnyCamera);
    if ((clamped.pan && limited(narrow.pan(), reached.pan())) ||
        (clamped.tilt && limited(narrow.tilt(), reached.tilt()))) {
      axes += " at zoom " + core::formatDouble(reached.fov()) + ", which the command does not set";
    }
  }
  return axes;
}

bool contains(const std::vector<std::string>& inputs, const std::string& input) {
  return std::find(inputs.begin(), inputs.end(), input) != inputs.end();
}

}  // namespace

ProjectPresetService::ProjectPresetService(Collaborators collaborators)
    : c_(collaborators), currentTable_(std::make_shared<ActivePresetTable>()) {
  activePresets_.store(currentTable_);
}

ProjectPresetService::~ProjectPresetService() {
  // The state subscriptions call back into this service; end them while it still exists.
  for (const auto& [deviceId, activePreset] : *currentTable_) activePreset->replace();
}

std::vector<PresetFeedback> ProjectPresetService::execute(const db::PresetEntity& preset, double speed, bool automatic,
                                                          bool force) {
  std::lock_guard lock(executionMutex_);
  if (!preset.getId()) throw std::invalid_argument("Preset ID is null");
  // The first command is judged by the programme this check reads; the later ones read it again, so that a cut
  // while the preset runs still refuses them.
  LiveInputs programme;
  if (!force) {
    programme = c_.switcher.connectedLiveInputs(switcher::LiveMode::PROGRAM);
    if (!isPresetAllowedOn(preset, programme, false)) {
      logger_.info("Prevented preset execution because camera is live (general)");
      return {kCameraIsLiveFeedback};
    }
  }
  auto lines = logger_.isEnabled(spdlog::level::info) ? linesOf(preset) : nullptr;
  // The preset's line and its first command's tell the same moment: only the command's guards run between them.
  const auto openingTime = lines ? core::Logger::lineTime() : std::chrono::system_clock::time_point{};
  if (lines) logger_.writeFormatted(spdlog::level::info, kExecutingPreset, lines->executing, openingTime);

  const auto& commands = preset.getCommands();
  auto activePreset = std::make_shared<ActivePreset>(*preset.getId(), automatic, c_.clock.nanoTime(), commands.size());
  auto inherited = install(preset, activePreset);

  std::vector<PresetFeedback> feedback;
  feedback.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const CommandRun run{.speed = speed,
                         .force = force,
                         .inherited = inherited,
                         .line = lines ? &lines->commands[i] : nullptr,
                         .lineTime = lines && i == 0 ? &openingTime : nullptr,
                         .programme = i == 0 && !force ? &programme : nullptr};
    feedback.push_back(tryExecute(commands[i], activePreset, run));
  }
  endFollowers(std::move(inherited));  // moves this execution no longer has, or that went elsewhere
  c_.guiUpdates.pushUpdate(activePresetUpdated());
  return feedback;
}

ProjectPresetService::Followers ProjectPresetService::install(const db::PresetEntity& preset,
                                                              const std::shared_ptr<ActivePreset>& activePreset) {
  auto table = std::move(spareTable_);
  if (table) {
    table->assign(*currentTable_, preset.getCommands().size());
  } else {
    table = std::make_shared<ActivePresetTable>(*currentTable_, preset.getCommands().size());
  }
  bool changed = false;
  Followers inherited;
  for (const auto& command : preset.getCommands()) {
    auto deviceId = db::referencedDeviceId(command);
    if (!deviceId) continue;
    auto& entry = (*table)[*deviceId];
    // A preset held by several of these devices is replaced at the first; the others find it frozen.
    if (entry && entry != activePreset && !entry->isReplaced()) entry->replaceInto(inherited);
    entry = activePreset;
    changed = true;
  }
  if (changed) {
    publish(std::move(table));
  } else {
    table->clear();
    spareTable_ = std::move(table);
  }
  return inherited;
}

void ProjectPresetService::publish(std::shared_ptr<ActivePresetTable> table) {
  activePresets_.store(table);
  auto replaced = std::exchange(currentTable_, std::move(table));
  // Unpublished, the replaced table gains no holder: when this is the last, it can be filled again. The fence
  // orders the last reader's reads of it before the writes that refill it.
  if (replaced.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    replaced->clear();
    spareTable_ = std::move(replaced);
  }
}

void ProjectPresetService::endFollowers(Followers followers) {
  if (followers.empty()) return;
  // Cancelling waits for a delivery under way, and that delivery may wait for what this execution holds.
  auto shared = std::make_shared<Followers>(std::move(followers));
  try {
    c_.workers.execute([shared] { shared->clear(); });
  } catch (const std::exception&) {
    // The pool has stopped: no delivery runs any more, so ending them here cannot wait.
    shared->clear();
  }
}

PresetFeedback ProjectPresetService::tryExecute(const db::PresetCommand& command,
                                                const std::shared_ptr<ActivePreset>& activePreset,
                                                const CommandRun& run) {
  try {
    return std::visit(
        [&](const auto& kind) -> PresetFeedback {
          using Kind = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<Kind, db::MoveCameraToPositionPresetCommand>) {
            return executeMove(kind, activePreset, run);
          } else if constexpr (std::is_same_v<Kind, db::SetCameraGainPresetCommand>) {
            return executeGain(kind, run);
          } else {
            return executeSettings(kind);
          }
        },
        command);
  } catch (const std::exception& error) {
    logger_.error("Error executing command %s: %s", db::toString(command), error.what());
    activePreset->setApplied(command, false);
    std::string message = error.what();
    return PresetFeedback::failure("Error executing command: " + (message.empty() ? shortKindName(error) : message));
  }
}

PresetFeedback ProjectPresetService::executeMove(const db::MoveCameraToPositionPresetCommand& command,
                                                 const std::shared_ptr<ActivePreset>& activePreset,
                                                 const CommandRun& run) {
  if (!command.deviceId) return PresetFeedback::failure("Camera ID is null");
  if (c_.panorama.isActive(*command.deviceId)) {
    logger_.info("Prevented preset camera movement because panorama capture is active");
    return kPanoramaCaptureActiveFeedback;
  }
  if (!run.force && isCommandBlocked(command, run.programme)) {
    logger_.info("Prevented preset execution because camera is live (move camera to position)");
    return kCameraIsLiveFeedback;
  }
  logCommand(run, command);
  // Stored before positions were checked; no camera would move for it. A move not made keeps the preset from
  // counting as applied: nothing stands where it asked.
  if (auto fault = db::impossiblePosition(command)) {
    activePreset->setApplied(command, false);
    return PresetFeedback::failure("No camera can take this position: " + *fault);
  }
  auto camera = findCamera(*command.deviceId);
  if (auto* refusal = std::get_if<PresetFeedback>(&camera)) {
    activePreset->setApplied(command, false);  // no camera was there to move
    return *refusal;
  }
  const auto& [controller, director] = std::get<Camera>(camera);
  const auto target = geometry::presetTarget(command.pan, command.tilt, command.zoom);
  // The camera moves on every axis, also on those the command leaves out, and stops at its limits: its arrival
  // is judged where it goes.
  const auto reached = controller->reachablePosition(target.pan(), target.tilt(), target.fov());
  auto move = controller->moveToPosition(target.pan(), target.tilt(), target.fov(), run.speed);
  if (auto refusal = ptz::MoveNotSentError::of(move)) {
    activePreset->setApplied(command, false);
    return PresetFeedback::failure(refusal->what());
  }
  if (move.hasError()) {
    // Its request failed before this answer: the camera is not on its way.
    activePreset->setApplied(command, false);
    return PresetFeedback::failure(core::errorMessage(move.error()));
  }
  executeChecked(command, reached, move, activePreset, controller, director, run.inherited);
  if (const auto clamped = clampedAxesOf(command, target, reached); clamped.any()) {
    return PresetFeedback::failure("Camera moved to the nearest position it can take: " +
                                   clampedAxesText(command, clamped, target, reached, *controller));
  }
  return kCameraMovedFeedback;
}

template <typename T>
void ProjectPresetService::CastSlot<T>::refresh(std::shared_ptr<devices::Component> current) {
  if (!current) {
    *this = {};
  } else if (component.owner_before(current) || current.owner_before(component)) {
    typed = dynamic_cast<T*>(current.get());
    component = std::move(current);
  }
}

template <typename T>
std::shared_ptr<T> ProjectPresetService::CastSlot<T>::get() const {
  if (!typed) return nullptr;
  auto held = component.lock();
  return held ? std::shared_ptr<T>(std::move(held), typed) : nullptr;
}

std::variant<ProjectPresetService::Camera, PresetFeedback> ProjectPresetService::findCamera(std::int64_t deviceId) {
  // Read before the lookup, so a registration or removal during it moves the count past what is kept.
  const auto devicesGeneration = c_.devices.devicesGeneration();
  auto kept = cameraCasts_.find(deviceId);
  std::shared_ptr<devices::Device> device;
  if (devicesGeneration && kept != cameraCasts_.end() && kept->second.devicesGeneration == devicesGeneration) {
    device = kept->second.device.lock();
  }
  if (!device) {
    device = c_.devices.getDevice(deviceId);
    if (!device) {
      if (kept != cameraCasts_.end()) cameraCasts_.erase(kept);
      return PresetFeedback::failure(getDeviceNotFoundMsg(deviceId));
    }
    if (kept == cameraCasts_.end()) kept = cameraCasts_.try_emplace(deviceId).first;
    kept->second.devicesGeneration = devicesGeneration;
  }
  auto& casts = kept->second;
  // Read before the slots, so a change made while they are read moves it past what is kept.
  const auto generation = device->componentsGeneration();
  if (casts.device.owner_before(device) || device.owner_before(casts.device) || casts.generation != generation) {
    casts.device = device;
    casts.generation = generation;
    casts.controller.refresh(device->getComponent(devices::BaseKind::CONTROLLER));
    casts.director.refresh(device->getComponent(devices::BaseKind::DIRECTOR));
  }
  auto controllerComponent = casts.controller.get();
  if (!controllerComponent) return PresetFeedback::failure("Camera does not have a controller component");
  auto controller = controllerComponent->getController();
  if (!controller) {
    // An enable that failed keeps its reason (a host nobody answers at) in the feedback: that is what to mend.
    const auto feedback = controllerComponent->getFeedback();
    if (feedback.state == devices::ComponentState::ERROR && feedback.message && !feedback.message->empty()) {
      return PresetFeedback::failure(*feedback.message);
    }
    return PresetFeedback::failure("The controller component is not enabled");
  }
  return Camera{std::move(controller), casts.director.get()};
}

std::shared_ptr<ProjectPresetService::PresetLines> ProjectPresetService::linesOf(const db::PresetEntity& preset) {
  auto found = presetLines_.find(*preset.getId());
  if (found == presetLines_.end()) {
    if (presetLines_.size() >= kPresetLinesKept) presetLines_.clear();
    found = presetLines_.try_emplace(*preset.getId(), std::make_shared<PresetLines>()).first;
  } else if (found->second.use_count() > 1) {
    found->second = std::make_shared<PresetLines>(*found->second);  // still written by an outer execution
  }
  auto& lines = *found->second;
  if (lines.executing.empty() || lines.name != preset.getName()) {
    lines.name = preset.getName();
    lines.executing = core::Logger::formatted(kExecutingPreset, preset.getName(), *preset.getId());
  }
  lines.commands.resize(preset.getCommands().size());
  return found->second;
}

template <typename Kind>
void ProjectPresetService::logCommand(const CommandRun& run, const Kind& command) {
  if (!logger_.isEnabled(spdlog::level::info)) return;
  auto* slot = run.line ? run.line : &spareLine_;
  const auto* kept = slot->command ? std::get_if<Kind>(&*slot->command) : nullptr;
  if (!kept || !(*kept == command)) {
    slot->line = core::Logger::formatted(kExecutingCommand, db::toString(command));
    slot->command = command;
  }
  logger_.writeFormatted(spdlog::level::info, kExecutingCommand, slot->line,
                         run.lineTime ? *run.lineTime : core::Logger::lineTime());
}

void ProjectPresetService::executeChecked(const db::MoveCameraToPositionPresetCommand& command,
                                          const geometry::PTZPosition& sentTo, const runtime::Future<void>& move,
                                          const std::shared_ptr<ActivePreset>& activePreset,
                                          const std::shared_ptr<ptz::StatefulPTZController>& controller,
                                          const std::shared_ptr<devices::DirectorComponent>& director,
                                          Followers& inherited) {
  if (director) director->pauseForAction(ptz::completedWithin(move, c_.timer, kDirectorPauseTimeout));

  auto state = controller->getState();
  auto applied = evaluate(command, sentTo, state, activePreset, false);
  if (applied ? *applied : activePreset->isApplied()) triggerDirectorPresetCallback(command, activePreset);
  if (state) {
    follow(command, sentTo, state, activePreset, inherited);
    warnWhenGivenUp(move, *command.deviceId, sentTo, state, activePreset);
  }
}

void ProjectPresetService::warnWhenGivenUp(const runtime::Future<void>& move, std::int64_t deviceId,
                                           const geometry::PTZPosition& sentTo,
                                           const std::shared_ptr<ptz::PTZState>& state,
                                           const std::shared_ptr<ActivePreset>& activePreset) {
  // The camera's own wait for its arrival ends the cut block's wait: once it ends short of the position, cuts to
  // the camera go through, and the log says so once. A move replaced by the next command is cancelled instead; one
  // over before its execution ends never held a cut.
  if (move.isDone()) return;
  move.onComplete([deviceId, sentTo, weakState = std::weak_ptr(state),
                   weakPreset = std::weak_ptr(activePreset)](const runtime::Future<void>& done) {
    if (done.isCancelled()) return;
    auto preset = weakPreset.lock();
    auto camera = weakState.lock();
    if (!preset || !camera || preset->isReplaced() || checkCommandApplied(sentTo, camera.get())) return;
    presetsLogger().warn(
        "Device %d gave up moving to pan %s, tilt %s, zoom %s of preset %d without arriving: it "
        "is no longer waited for, and cuts to it go through",
        deviceId, core::formatDouble(sentTo.pan()), core::formatDouble(sentTo.tilt()), core::formatDouble(sentTo.fov()),
        preset->getId());
  });
}

void ProjectPresetService::follow(const db::MoveCameraToPositionPresetCommand& command,
                                  const geometry::PTZPosition& sentTo, const std::shared_ptr<ptz::PTZState>& state,
                                  const std::shared_ptr<ActivePreset>& activePreset, Followers& inherited) {
  auto same =
      std::find_if(inherited.begin(), inherited.end(), [&](const auto& follower) { return follower->follows(state); });
  if (same != inherited.end()) {
    auto follower = std::move(*same);
    inherited.erase(same);
    follower->retarget(activePreset->targetOf(activePreset, command, sentTo));
    activePreset->addFollower(std::move(follower));
    return;
  }

  auto follower = std::make_shared<MoveFollower>(state, activePreset->targetOf(activePreset, command, sentTo));
  runtime::Observer<std::shared_ptr<ptz::PTZState>> observer;
  observer.onNext = [this, route = follower->route](const std::shared_ptr<ptz::PTZState>& update) {
    auto target = route->target.load();
    onPtzStateUpdate(target->command, target->sentTo, update,
                     std::shared_ptr<ActivePreset>(target, target->activePreset), true);
  };
  observer.onComplete = [this, route = follower->route] {
    route->ended.store(true);
    auto target = route->target.load();
    onPtzStateUpdate(target->command, target->sentTo, nullptr,
                     std::shared_ptr<ActivePreset>(target, target->activePreset), true);
  };
  observer.onError = [this, route = follower->route](std::exception_ptr error) {
    route->ended.store(true);
    logger_.warn("PTZ state update failed: %s", core::errorMessage(error));
  };
  // Only the newest state matters to the arrival test.
  follower->subscription =
      state->getUpdateStream().subscribe(std::move(observer), runtime::Delivery::keepLatest(&c_.workers));
  activePreset->addFollower(std::move(follower));
}

PresetFeedback ProjectPresetService::executeGain(const db::SetCameraGainPresetCommand& command, const CommandRun& run) {
  if (!isGainControlEnabled()) return PresetFeedback::success(FeedbackText::shared(kGainControlDisabled));
  if (!command.deviceId) return PresetFeedback::failure("Camera ID is null");
  if (!run.force && isCommandBlocked(command, run.programme)) {
    logger_.info("Prevented preset execution because camera is live (camera gain)");
    return kCameraIsLiveFeedback;
  }
  logCommand(run, command);
  auto camera = findCamera(*command.deviceId);
  if (auto* refusal = std::get_if<PresetFeedback>(&camera)) return *refusal;
  const auto& controller = std::get<Camera>(camera).controller;
  // Without a value the command asks for the camera's automatic gain; each camera family says what it does
  // with that. The camera's answer does not change the feedback; a failure is only logged.
  runtime::Observer<std::monostate> observer;
  observer.onError = [this, deviceId = *command.deviceId](std::exception_ptr error) {
    logger_.warn("Setting the gain of device %d failed: %s", deviceId, core::errorMessage(error));
  };
  controller->setGain(command.gain).subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
  return PresetFeedback::success(FeedbackText::shared(kCameraGainAdjusted));
}

PresetFeedback ProjectPresetService::executeSettings(const db::ChangeComponentSettingsCommand& command) {
  auto device = command.deviceId ? c_.devices.getDevice(*command.deviceId) : nullptr;
  if (!device) return PresetFeedback::failure(getDeviceNotFoundMsg(command.deviceId));
  if (!command.settings) return PresetFeedback::failure("Setting patches are null");
  device->updateComponent(*command.settings, c_.components);
  if (std::holds_alternative<records::HeadTrackingDirectorComponentSettingsPatch>(*command.settings)) {
    if (auto director = device->getComponent<devices::HeadTrackingDirectorComponent>(devices::BaseKind::DIRECTOR)) {
      director->exitSteadyMode();
    }
  }
  return PresetFeedback::success(FeedbackText::shared(kComponentSettingsUpdated));
}

void ProjectPresetService::onPtzStateUpdate(const db::MoveCameraToPositionPresetCommand& command,
                                            const geometry::PTZPosition& sentTo,
                                            const std::shared_ptr<ptz::PTZState>& state,
                                            const std::shared_ptr<ActivePreset>& activePreset, bool notify) {
  evaluate(command, sentTo, state, activePreset, notify);
}

std::optional<bool> ProjectPresetService::evaluate(const db::MoveCameraToPositionPresetCommand& command,
                                                   const geometry::PTZPosition& sentTo,
                                                   const std::shared_ptr<ptz::PTZState>& state,
                                                   const std::shared_ptr<ActivePreset>& activePreset, bool notify) {
  std::lock_guard lock(activePreset->evaluationMutex());
  // A replaced preset stays as its holders last saw it.
  if (activePreset->isReplaced()) return std::nullopt;
  auto [wasApplied, nowApplied, hasBeenApplied] =
      activePreset->recordApplied(command, checkCommandApplied(sentTo, state.get()));
  if (nowApplied != wasApplied) {
    if (notify) c_.guiUpdates.pushUpdate(activePresetUpdated());
    if (nowApplied) {
      triggerDirectorPresetCallback(command, activePreset);
      c_.appliedListener.onPresetAppliedStateChanged(activePreset);
      return std::nullopt;
    }
  }
  if (nowApplied || !activePreset->isTrackingSinceUnapplied() || !hasBeenApplied) return nowApplied;
  auto device = c_.devices.getDevice(command.deviceId.value_or(0));
  if (!device) {
    logger_.warn("Device with id %s does not exist (onPtzStateUpdate)", core::textOf(command.deviceId));
    return nowApplied;
  }
  auto director = devices::directorComponent(*device);
  if (!director || !director->isTracking()) {
    activePreset->setTrackingSinceUnapplied(false);
    c_.appliedListener.onPresetAppliedStateChanged(activePreset);
    return std::nullopt;
  }
  return nowApplied;
}

bool ProjectPresetService::checkCommandApplied(const geometry::PTZPosition& sentTo, const ptz::PTZState* state) {
  if (!state) return false;
  const auto at = state->getPanTiltFov();
  double fov = at.fov();
  double tolerance = std::max(kMinPtEps, kPtEps * fov);
  if (!(std::abs(at.pan() - sentTo.pan()) < tolerance)) return false;
  if (!(std::abs(at.tilt() - sentTo.tilt()) < tolerance)) return false;
  return std::abs(std::tan(fov / 2) - std::tan(sentTo.fov() / 2)) < kZoomEps;
}

void ProjectPresetService::triggerDirectorPresetCallback(const db::MoveCameraToPositionPresetCommand& command,
                                                         const std::shared_ptr<ActivePreset>& activePreset) {
  auto device = c_.devices.getDevice(command.deviceId.value_or(0));
  if (!device) {
    logger_.warn("Device with id %s does not exist (preset callback)", core::textOf(command.deviceId));
    return;
  }
  logger_.info("Triggering director preset callback for device %s (%d)", device->getName(), device->getId());
  auto autoMove = device->getComponent<devices::AutoMoveDirectorRole>(devices::BaseKind::DIRECTOR);
  if (!autoMove) return;
  c_.project.withActiveProject([&](const std::optional<db::ProjectEntity>& project) {
    autoMove->onPresetCommandApplied(directorProjectOf(project), presetPositionOf(command), activePreset);
  });
}

PresetService::ActivePresets ProjectPresetService::getActivePresets() const {
  return activePresets_.load();
}

std::optional<std::int64_t> ProjectPresetService::getDeviceIdForActivePreset(std::int64_t presetId) const {
  for (const auto& [deviceId, activePreset] : *activePresets_.load()) {
    if (activePreset->getId() == presetId) return deviceId;
  }
  return std::nullopt;
}

std::shared_ptr<ActivePreset> ProjectPresetService::getActivePresetById(std::int64_t presetId) const {
  auto table = activePresets_.load();
  for (const auto& [deviceId, activePreset] : *table) {
    if (activePreset->getId() == presetId) return activePreset;
  }
  return nullptr;
}

bool ProjectPresetService::isCommandBlocked(const db::PresetCommand& command) {
  return isCommandBlocked(command, nullptr);
}

bool ProjectPresetService::isCommandBlocked(const db::PresetCommand& command, const LiveInputs* programme) {
  auto deviceId = db::referencedDeviceId(command);
  if (!deviceId) return false;
  LiveInputs read;
  if (!programme) {
    read = c_.switcher.connectedLiveInputs(switcher::LiveMode::PROGRAM);
    programme = &read;
  }
  if (!*programme) return false;
  auto input = c_.project.switcherInputOf(*deviceId);
  return input && contains(**programme, *input);
}

bool ProjectPresetService::checkIfPresetIsAllowed(const db::PresetEntity& preset, bool checkPreview) {
  return isPresetAllowedOn(preset, c_.switcher.connectedLiveInputs(switcher::LiveMode::PROGRAM), checkPreview);
}

bool ProjectPresetService::isPresetAllowedOn(const db::PresetEntity& preset, const LiveInputs& programme,
                                             bool checkPreview) {
  if (!programme) return true;
  std::vector<std::string> preview;
  if (checkPreview) preview = c_.switcher.connectedLiveInputs(switcher::LiveMode::PREVIEW).value_or(preview);
  for (const auto& command : preset.getCommands()) {
    auto deviceId = db::referencedDeviceId(command);
    if (!deviceId) continue;
    auto input = c_.project.switcherInputOf(*deviceId);
    if (!input) continue;
    if (contains(*programme, *input) || contains(preview, *input)) return false;
  }
  return true;
}

bool ProjectPresetService::isPresetBlocked(const db::PresetEntity& preset) {
  for (const auto& command : preset.getCommands()) {
    if (db::referencesDevice(command) && isCommandBlocked(command)) return true;
  }
  return false;
}

bool ProjectPresetService::isGainControlEnabled() const {
  return c_.preferences.recallFlag(preferences::Flag::GAIN_CONTROL);
}

void ProjectPresetService::setGainControl(bool enabled) {
  c_.preferences.saveFlag(preferences::Flag::GAIN_CONTROL, enabled);
}

std::string ProjectPresetService::getDeviceNotFoundMsg(std::optional<std::int64_t> deviceId) {
  return "Device " + core::textOf(deviceId) + " not found";
}

}  // namespace tavo::presets
