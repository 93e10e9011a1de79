/*
 * Prepares upcoming shots by executing camera presets, and keeps account of how long each shot has
 * been on air. A pass first books screen time, then applies presets for speaking devices without
 * an available shot, and finally may set one free stage camera moving. Speaker presets are drawn
 * at random with weights that favour shots seen little so far. The active speaker ids and the
 * screen time tracker are shared by passes, observers and readers under one mutex. Both accounting
 * and scheduling follow the active project: a change of project clears the times, and without a
 * project no preset is available.
 */
#include "autocut/scheduler/shot_scheduler.h"

#include <algorithm>
#include <cctype>

#include "autocut/scheduler/weighted_random_selector.h"
#include "autocut/statemachine/shots.h"
#include "core/java_text.h"
#include "devices/device.h"

namespace tavo::autocut {
namespace {

constexpr const char* kSchedulingForDevice = "Scheduling for device ";
constexpr const char* kCouldNotScheduleShotForDevice = "Could not schedule shot for device ";

// Empty text counts as blank, since all_of holds for an empty range. The unsigned char parameter
// keeps std::isspace defined for bytes above 127.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string feedbackText(const std::vector<presets::PresetFeedback>& feedback) {
  return core::textOf(feedback);
}

}  // namespace

std::string ShotDescriptor::toString() const {
  return "ShotDescriptor[shotId=" + shotId.toString() + ", name=" + name + "]";
}

std::string ShotObservation::toString() const {
  return std::string("ShotObservation[changed=") + (changed ? "true" : "false") + ", snapshot=" + snapshot.toString() +
         "]";
}

ShotScheduler::ShotScheduler(Collaborators collaborators) : c_(collaborators) {}

// The order matters: weights need current screen times, and the stage step reads the active
// presets after speaker presets have been executed, so it can see cameras just taken for a
// speaker. The mutex is held for the whole pass, so other callers wait until the presets have been
// executed.
void ShotScheduler::update(const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                           const NextStateSupplier& nextState, AutoCutStageSchedulingPolicy policy) {
  std::lock_guard lock(mutex_);
  observeLive();  // the pass needs the screen time accounted, not a snapshot of it
  const auto map = collectAudioDeviceIdsByPresetId();
  updateSpeakers(speakers, map);
  updateStageCams(stageCams, speakers, map, nextState, policy);
}

// Forgets who spoke but keeps the screen times; those are cleared only by a change of project in
// observeLive.
void ShotScheduler::reset() {
  std::lock_guard lock(mutex_);
  currentActiveSpeakerId_.reset();
  previousActiveSpeakerId_.reset();
}

std::optional<std::int64_t> ShotScheduler::currentActiveSpeakerId() const {
  std::lock_guard lock(mutex_);
  return currentActiveSpeakerId_;
}

std::optional<std::int64_t> ShotScheduler::previousActiveSpeakerId() const {
  std::lock_guard lock(mutex_);
  return previousActiveSpeakerId_;
}

ShotScheduler::SpeakerPresetMap ShotScheduler::collectAudioDeviceIdsByPresetId() const {
  // Turns the relation round, from device to presets into preset to devices. If devices 3 and 4
  // both list preset 7, the entry is 7 -> {3, 4}, which scoring treats as a two-person shot.
  SpeakerPresetMap map;
  for (const auto& device : c_.devices.getDevices()) {
    auto audio = std::dynamic_pointer_cast<AudioAutoCutRole>(device->autoCut());
    if (!audio || !audio->isEnabled()) continue;
    for (auto presetId : audio->speakerPresets()) map[presetId].insert(device->getId());
  }
  return map;
}

void ShotScheduler::updateSpeakers(const std::vector<Speaker>& speakers, const SpeakerPresetMap& map) {
  // Only the first speaking entry moves the ids, so the order of the list decides when several
  // people talk. Going from 3 to 5 gives current 5 and previous 3; silence or more speech from 5
  // changes neither, so previous always names a different device than current.
  auto speaking = std::find_if(speakers.begin(), speakers.end(), [](const Speaker& s) { return s.speaking; });
  if (speaking != speakers.end() && currentActiveSpeakerId_ != speaking->audioDeviceId) {
    previousActiveSpeakerId_ = currentActiveSpeakerId_;
    currentActiveSpeakerId_ = speaking->audioDeviceId;
  }
  // Unlike the ids above, this covers every speaking device that has no available shot.
  for (const auto& speaker : speakers) {
    if (speaker.speaking && !speaker.available) tryApplySpeaker(speaker.audioDeviceId, map);
  }
}

// An empty result stands for an unknown device, a device without the audio role and an empty
// preset list alike; the log tells the first two apart.
std::vector<std::int64_t> ShotScheduler::getSpeakerPresetIds(std::int64_t audioDeviceId) const {
  auto device = c_.devices.getDevice(audioDeviceId);
  if (!device) {
    logger_.warn("%s%d: device not found", kCouldNotScheduleShotForDevice, audioDeviceId);
    return {};
  }
  auto audio = std::dynamic_pointer_cast<AudioAutoCutRole>(device->autoCut());
  if (!audio) {
    logger_.warn("%s%d: audio component not installed", kCouldNotScheduleShotForDevice, audioDeviceId);
    return {};
  }
  return audio->speakerPresets();
}

bool ShotScheduler::tryApplySpeaker(std::int64_t audioDeviceId, const SpeakerPresetMap& map) {
  auto presetIds = getSpeakerPresetIds(audioDeviceId);
  if (presetIds.empty()) {
    logger_.warn("%s%d: no presets defined", kCouldNotScheduleShotForDevice, audioDeviceId);
    return false;
  }
  auto candidates = availablePresets(presetIds);
  if (candidates.empty()) {
    logger_.info("%s%d: no available presets", kSchedulingForDevice, audioDeviceId);
    return false;
  }
  // One recent candidate holds back the whole device. With candidates 11 and 12, a fresh
  // activation of 11 also stops 12, so that the following passes do not start a second shot while
  // the first is still being set up.
  if (std::any_of(candidates.begin(), candidates.end(),
                  [this](const db::PresetEntity& preset) { return wasRecentlyActivated(preset); })) {
    logger_.info("%s%d: a preset was recently applied", kSchedulingForDevice, audioDeviceId);
    return false;
  }

  // Points into candidates, as do the weighted entries below, so that vector must not change until
  // the preset has been executed.
  const db::PresetEntity* chosen = &candidates.front();
  if (candidates.size() == 1) {
    logger_.info("%s%d: one available preset: %s", kSchedulingForDevice, audioDeviceId, chosen->getName());
  } else {
    logger_.info("%s%d: Choosing from %d available presets", kSchedulingForDevice, audioDeviceId, candidates.size());
    // One instant for all candidates, so that their screen times are comparable.
    const auto now = c_.stopwatch.nanoTime();
    std::vector<WeightedValue<const db::PresetEntity*>> weighted;
    weighted.reserve(candidates.size());
    for (const auto& candidate : candidates) {
      weighted.emplace_back(&candidate, calculatePresetScore(*candidate.getId(), audioDeviceId, map, now));
    }
    if (logger_.isEnabled(spdlog::level::debug)) {
      std::string entries;
      for (const auto& entry : weighted) {
        if (!entries.empty()) entries += ", ";
        entries += entry.value->getName() + "=" + core::formatDouble(entry.weight);
      }
      logger_.debug("%s%d: candidate weights: %s", kSchedulingForDevice, audioDeviceId, entries);
    }
    chosen = WeightedRandomSelector::select(weighted, c_.random);
    logger_.info("%s%d: chose preset: %s", kSchedulingForDevice, audioDeviceId, chosen->getName());
  }

  auto feedback = c_.presets.execute(*chosen);
  logger_.info("%s%d: feedback: %s", kSchedulingForDevice, audioDeviceId, feedbackText(feedback));
  // An empty feedback list counts as success.
  return std::all_of(feedback.begin(), feedback.end(), [](const auto& entry) { return entry.successful; });
}

// The base weight falls linearly with screen time: kMaxUnderexposureWeight at zero, halfway
// between that and 1 at half of kScreenTimeForMinimalScoreNanos, and 1 from there on up. The
// factors for several people, the previous speaker and the current speaker then multiply, so all
// three can apply to one preset.
double ShotScheduler::calculatePresetScore(std::int64_t presetId, std::int64_t audioDeviceId,
                                           const SpeakerPresetMap& map, std::int64_t nowNanos) {
  // update already holds this mutex when it gets here through tryApplySpeaker, so the mutex has to
  // be recursive.
  std::lock_guard lock(mutex_);
  static const std::set<std::int64_t> kNobody;
  // A preset that no enabled audio device lists is scored as showing nobody, so it gets the
  // exposure weight alone.
  auto found = map.find(presetId);
  const auto& speakers = found != map.end() ? found->second : kNobody;
  const auto n = speakers.size();
  const auto t = static_cast<double>(screenTimeTracker_.getScreenTimeNanos({ShotKind::PRESET, presetId}, nowNanos));

  double weight = 1 + (kMaxUnderexposureWeight - 1) * (1 - std::min(t / kScreenTimeForMinimalScoreNanos, 1.0));
  if (n >= 2) weight *= kMultiShotWeight;
  const bool previous = previousActiveSpeakerId_ && speakers.count(*previousActiveSpeakerId_) > 0;
  if (previous) weight *= kPreviousSpeakerWeight;
  const bool current = speakers.count(audioDeviceId) > 0;
  if (current) weight *= kCurrentSpeakerWeight;
  logger_.debug("Preset %d score %.3f (screen time %.3fs, %d-shot, previous=%s, current=%s)", presetId, weight, t / 1e9,
                n, previous ? "true" : "false", current ? "true" : "false");
  return weight;
}

void ShotScheduler::updateStageCams(const std::vector<StageCam>& stageCams, const std::vector<Speaker>& speakers,
                                    const SpeakerPresetMap& map, const NextStateSupplier& nextState,
                                    AutoCutStageSchedulingPolicy policy) {
  std::set<std::int64_t> speaking;
  for (const auto& speaker : speakers) {
    if (speaker.speaking) speaking.insert(speaker.audioDeviceId);
  }
  // Presets that show at least one person speaking now; a camera holding one of them must not be
  // taken away for a stage move.
  std::set<std::int64_t> speakingPresets;
  for (const auto& [presetId, audioDevices] : map) {
    if (std::any_of(audioDevices.begin(), audioDevices.end(), [&](auto id) { return speaking.count(id) > 0; })) {
      speakingPresets.insert(presetId);
    }
  }

  std::vector<std::int64_t> free;
  auto active = c_.presets.getActivePresets();
  for (const auto& cam : stageCams) {
    switch (cam.state) {
      case StageCamState::APPLIED:
      case StageCamState::STATIC:
        // Ends the step even if free cameras were collected before this one: with FREE followed by
        // STATIC, nothing moves.
        return;  // a stage shot is ready
      case StageCamState::BLOCKED:
        continue;
      case StageCamState::FREE:
        break;
    }
    auto held = active->find(cam.deviceId);
    if (held == active->end()) {
      free.push_back(cam.deviceId);
      continue;
    }
    const auto& activePreset = *held->second;
    // A camera in state FREE may still hold a preset that is in use. If that preset is one of its
    // own stage presets, a stage move is already under way and the step ends, so no second camera
    // starts. Otherwise only this camera is passed over. An older preset showing nobody who speaks
    // leaves the camera free.
    if (speakingPresets.count(activePreset.getId()) > 0 || wasRecentlyActivated(activePreset)) {
      if (isConfiguredDynamicStagePreset(cam.deviceId, activePreset.getId())) {
        logger_.info("Stage cam device %d is already on the move; not scheduling any more dynamic stage cams",
                     cam.deviceId);
        return;
      }
      continue;  // busy with a speaker shot or another move
    }
    free.push_back(cam.deviceId);
  }

  if (free.empty()) {
    if (policy == AutoCutStageSchedulingPolicy::PREEMPTIVE) {
      logger_.warn("Stage cam scheduling required but no free stage cams found");
    }
    return;
  }
  // ON_DEMAND moves a camera only if the next state would be a stage shot. The supplier is asked
  // this late so that it runs only when a camera is free; a missing supplier or a null state means
  // no move.
  if (policy == AutoCutStageSchedulingPolicy::ON_DEMAND) {
    auto next = nextState ? nextState() : nullptr;
    if (!dynamic_cast<const StageState*>(next.get())) return;
  }
  auto index = c_.random.nextInt(static_cast<std::int32_t>(free.size()));
  tryApplyDynamicStageCam(free[static_cast<std::size_t>(index)]);
}

void ShotScheduler::tryApplyDynamicStageCam(std::int64_t deviceId) {
  auto presetId = getPresetIdForDynamicStageCam(deviceId);
  // The id is resolved again because execute needs the entity. This also catches a preset that has
  // become unavailable since it was picked, and a missing id ends in the same warning.
  auto available = presetId ? availablePresets({*presetId}) : std::vector<db::PresetEntity>{};
  if (available.empty()) {
    logger_.warn("Could not apply dynamic stage cam for device %d: no configured stage preset is available", deviceId);
    return;
  }
  auto feedback = c_.presets.execute(available.front());
  logger_.info("Dynamic stage cam %d feedback: %s", deviceId, feedbackText(feedback));
}

std::shared_ptr<SpeakerAutoCutRole> ShotScheduler::stageCamRole(std::int64_t deviceId) const {
  auto device = c_.devices.getDevice(deviceId);
  if (!device) {
    logger_.warn("Stage cam device %d not found", deviceId);
    return nullptr;
  }
  auto speaker = std::dynamic_pointer_cast<SpeakerAutoCutRole>(device->autoCut());
  if (!speaker) logger_.warn("Stage cam device %d has no speaker component", deviceId);
  return speaker;
}

std::optional<std::int64_t> ShotScheduler::getPresetIdForDynamicStageCam(std::int64_t deviceId) {
  auto speaker = stageCamRole(deviceId);
  if (!speaker) return std::nullopt;
  if (!speaker->isEnabled()) {
    logger_.info("Stage cam device %d has disabled speaker AutoCut component", deviceId);
    return std::nullopt;
  }
  auto available = availablePresets(speaker->stagePresetIds());
  if (available.empty()) return std::nullopt;
  // A single choice skips the draw and so leaves the random sequence untouched.
  if (available.size() == 1) return available.front().getId();
  auto index = c_.random.nextInt(static_cast<std::int32_t>(available.size()));
  return available[static_cast<std::size_t>(index)].getId();
}

// Membership only: neither the enabled switch nor the preset's availability is considered, since
// the question is what a move already made was for.
bool ShotScheduler::isConfiguredDynamicStagePreset(std::int64_t deviceId, std::int64_t presetId) const {
  auto speaker = stageCamRole(deviceId);
  if (!speaker) return false;
  auto ids = speaker->stagePresetIds();
  return std::find(ids.begin(), ids.end(), presetId) != ids.end();
}

// Returns the usable presets in the order of the ids given. An id drops out if the active project
// has no such preset, if the preset is blocked, or if one of its commands addresses a camera whose
// speaker role is disabled.
std::vector<db::PresetEntity> ShotScheduler::availablePresets(const std::vector<std::int64_t>& presetIds) {
  std::vector<db::PresetEntity> available;
  auto projectId = c_.project.activeProjectId();
  if (!projectId) return available;
  for (auto id : presetIds) {
    auto preset = c_.presetRepository.findById(id, *projectId);
    if (!preset || c_.presets.isPresetBlocked(*preset) || !doesNotTargetDisabledSpeakerAutoCutDevice(*preset)) {
      continue;
    }
    available.push_back(std::move(*preset));
  }
  return available;
}

std::vector<std::int64_t> ShotScheduler::filterAvailablePresets(const std::vector<std::int64_t>& presetIds) {
  std::vector<std::int64_t> ids;
  for (const auto& preset : availablePresets(presetIds)) ids.push_back(*preset.getId());
  return ids;
}

bool ShotScheduler::doesNotTargetDisabledSpeakerAutoCutDevice(const db::PresetEntity& preset) const {
  return std::all_of(preset.getCommands().begin(), preset.getCommands().end(), [this](const auto& command) {
    // A single command to a disabled camera rules out the whole preset; commands that address no
    // device do not count against it.
    return !db::referencesDevice(command) || isNotDisabledSpeakerAutoCutDevice(db::referencedDeviceId(command));
  });
}

bool ShotScheduler::isNotDisabledSpeakerAutoCutDevice(const std::optional<std::int64_t>& deviceId) const {
  // Only a device known to have a disabled speaker role is refused; a missing id, an unknown
  // device or another role passes.
  if (!deviceId) return true;
  auto device = c_.devices.getDevice(*deviceId);
  if (!device) return true;
  auto speaker = std::dynamic_pointer_cast<SpeakerAutoCutRole>(device->autoCut());
  return !speaker || speaker->isEnabled();
}

bool ShotScheduler::wasRecentlyActivated(const presets::ActivePreset& activePreset) const {
  // Both conditions are needed: once hasBeenApplied() is true the cooldown no longer counts, and a
  // preset that never gets that far stops holding things back after kReapplyPresetCooldownNanos.
  return !activePreset.hasBeenApplied() &&
         c_.stopwatch.nanoTime() - activePreset.getActiveSince() < kReapplyPresetCooldownNanos;
}

bool ShotScheduler::wasRecentlyActivated(const db::PresetEntity& preset) const {
  auto active = preset.getId() ? c_.presets.getActivePresetById(*preset.getId()) : nullptr;
  return active && wasRecentlyActivated(*active);
}

ShotObservation ShotScheduler::observeLiveShots() {
  std::lock_guard lock(mutex_);
  // The snapshot uses the instant of the observation, so the two agree on the time booked.
  const auto [changed, now] = observeLive();
  return {changed, screenTimeTracker_.snapshot(now)};
}

// Callers must hold the mutex. Books the time since the last observation and returns whether the
// project or the live shots changed, with the instant used.
std::pair<bool, std::int64_t> ShotScheduler::observeLive() {
  bool projectChanged = false;
  auto projectId = c_.project.activeProjectId();
  // The separate flag makes the very first call count as a change even without an active project,
  // when both ids are empty and compare equal.
  if (!observed_ || observedProjectId_ != projectId) {
    screenTimeTracker_.clear();
    observed_ = true;
    observedProjectId_ = projectId;
    projectChanged = true;
  }
  auto liveDevices = c_.switcher.getLiveDeviceIds();
  auto active = liveDevices.empty() ? nullptr : c_.presets.getActivePresets();
  // A set, because devices held by the same preset form one shot: live devices 3 and 4 under
  // preset 7 give a single entry, so its time is not counted twice. A live device without a preset
  // is counted as itself.
  std::set<ShotId> live;
  for (auto deviceId : liveDevices) {
    // The default iterator only gives the expression a type; the check of active below keeps it
    // from being compared.
    auto held = active ? active->find(deviceId) : decltype(active->end()){};
    if (active && held != active->end()) {
      live.insert({ShotKind::PRESET, held->second->getId()});
    } else {
      live.insert({ShotKind::DEVICE, deviceId});
    }
  }
  const auto now = c_.stopwatch.nanoTime();
  const bool liveChanged = screenTimeTracker_.observe(live, now);
  return {projectChanged || liveChanged, now};
}

// Always yields a readable name: a deleted or blank-named preset 7, or one outside the active
// project, becomes "Preset #7", and devices fall back in the same way.
ShotDescriptor ShotScheduler::describeShot(const ShotId& shotId) {
  std::lock_guard lock(mutex_);
  if (shotId.kind == ShotKind::PRESET) {
    auto projectId = c_.project.activeProjectId();
    auto preset = projectId ? c_.presetRepository.findById(shotId.id, *projectId) : std::nullopt;
    if (preset && !isBlank(preset->getName())) return {shotId, preset->getName()};
    return {shotId, "Preset #" + std::to_string(shotId.id)};
  }
  auto device = c_.devices.getDevice(shotId.id);
  auto name = device ? device->getName() : std::string();
  if (device && !isBlank(name)) return {shotId, name};
  return {shotId, "Device #" + std::to_string(shotId.id)};
}

}  // namespace tavo::autocut
