/*
 * Keeps the registered automatic-cutting roles and turns their current state into the speakers,
 * stage cameras and program-time overrides used for choosing shots. The role list is replaced as a
 * whole on each change, under rolesMutex_, so a list already handed out stays as it was.
 * collectSpeakers() also drives the head-tracking wait: it notes when an audio and camera pair was
 * first seen unready and lets the camera through once the timeout has passed. Those timers have
 * their own readinessMutex_, and getHeadTrackingReadinessTimeoutDelayNanos() tells how long until
 * the next one expires.
 */
#include "autocut/auto_cut_device_registry.h"

#include <algorithm>

#include "autocut/statemachine/shots.h"

namespace tavo::autocut {
namespace {

constexpr std::string_view kNotAttached = "The component is not attached to a device";

// For places where a role without a device is a programming error: it throws std::logic_error
// instead of returning an empty id.
std::int64_t requireDeviceId(const AutoCutRole& role) {
  auto id = role.attachedDeviceId();
  if (!id) throw std::logic_error(std::string(kNotAttached));
  return *id;
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string deviceText(const std::optional<std::int64_t>& id) {
  return id ? std::to_string(*id) : std::string("null");
}

}  // namespace

std::string AutoCutDeviceRegistry::SpeakerAssociation::toString() const {
  return "SpeakerAssociation[audioDeviceId=" + std::to_string(audioDeviceId) +
         ", speakerDeviceId=" + std::to_string(speakerDeviceId) + "]";
}

// roles_ starts as an empty list and not as null, because registration and lookup dereference it
// without a check.
AutoCutDeviceRegistry::AutoCutDeviceRegistry(PresetAvailabilityFilter& presetFilter, core::Stopwatch& stopwatch)
    : presetFilter_(presetFilter), stopwatch_(stopwatch), roles_(std::make_shared<const Roles>()) {}

void AutoCutDeviceRegistry::registerRole(const std::shared_ptr<AutoCutRole>& role) {
  std::lock_guard lock(rolesMutex_);
  // Compares pointers, so registering the same object twice has no effect, while two equal but
  // separate roles are both kept.
  if (std::find(roles_->begin(), roles_->end(), role) != roles_->end()) return;
  logger_.info("Registering component: %s", role->describe());
  // Copies, extends and then swaps in the list, so a reader iterating over the result of
  // getComponents() is not disturbed. rolesByKind_ is cleared under the same lock, so it keeps
  // nothing from the old list.
  auto next = std::make_shared<Roles>(*roles_);
  next->push_back(role);
  roles_ = std::move(next);
  rolesByKind_.clear();
}

void AutoCutDeviceRegistry::unregisterRole(const AutoCutRole& role) {
  std::lock_guard lock(rolesMutex_);
  // Matches by address, since the caller passes a reference and not the shared pointer.
  auto found = std::find_if(roles_->begin(), roles_->end(), [&](const auto& held) { return held.get() == &role; });
  if (found == roles_->end()) {
    logger_.warn("%s wanted to unregister but was not registered", role.describe());
    return;
  }
  auto next = std::make_shared<Roles>(*roles_);
  // `found` belongs to the old list, so its offset is applied to the copy: a role at position 2 is
  // erased at position 2 there.
  next->erase(next->begin() + (found - roles_->begin()));
  roles_ = std::move(next);
  rolesByKind_.clear();
}

std::shared_ptr<const AutoCutDeviceRegistry::Roles> AutoCutDeviceRegistry::getComponents() const {
  std::lock_guard lock(rolesMutex_);
  return roles_;
}

// Builds one Speaker for each enabled audio role that has speaker presets or static speaker
// devices. It is more than a query: it also starts, ends and prunes readiness timers.
std::vector<Speaker> AutoCutDeviceRegistry::collectSpeakers(const AutoCutConfig& config) {
  std::vector<std::shared_ptr<AudioAutoCutRole>> audios;
  for (auto& audio : getComponentsOfType<AudioAutoCutRole>()) {
    if (audio->isEnabled() && (!audio->speakerPresets().empty() || !audio->staticSpeakerDeviceIds().empty())) {
      audios.push_back(std::move(audio));
    }
  }
  if (audios.empty()) return {};
  logger_.debug("Collecting speakers from %d audio components", audios.size());

  std::vector<Speaker> speakers;
  for (const auto& audio : audios) {
    Speaker speaker;
    speaker.audioDeviceId = requireDeviceId(*audio);
    // Being dominant is required in either case. Beyond that, the analyzer must label the sound
    // "SPEECH", or the role must have been made dominant by an override.
    speaker.speaking = audio->isDominantSpeaker() && ((audio->isEnabled() && audio->analyzerLabel() == "SPEECH") ||
                                                      audio->isOverriddenAsDominantSpeaker());
    auto cameras = audio->getAvailableSpeakerDevices();
    // Must see the full camera list, before unready cameras are removed below. Otherwise a waiting
    // camera would look stale, lose its start time at every pass and never reach the timeout.
    pruneStaleDynamicAssociations(*audio, cameras);
    if (config.waitForHeadTrackingReadiness()) {
      std::erase_if(cameras, [&](const auto& camera) { return !isSpeakerReady(*audio, *camera, speaker.speaking); });
    }
    // Judged after the readiness filter, so an audio whose cameras are all still waiting counts as
    // unavailable.
    speaker.available = !cameras.empty();
    speaker.pipAvailable = std::any_of(cameras.begin(), cameras.end(), [](const auto& c) { return c->isPIPDefined(); });
    auto presets = audio->speakerPresets();
    // Blocked means that presets exist but the filter leaves none. With two presets of which one
    // passes, a speaker without cameras is unavailable but not blocked.
    speaker.blocked = cameras.empty() && !presets.empty() && presetFilter_.filterAvailablePresets(presets).empty();
    speakers.push_back(speaker);
  }
  logger_.info("Speakers: %s", core::textOf(speakers));
  return speakers;
}

std::vector<StageCam> AutoCutDeviceRegistry::collectStageCams() const {
  std::vector<StageCam> cameras;
  for (const auto& stage : getComponentsOfType<StageAutoCutRole>()) {
    if (stage->isEnabled()) cameras.push_back({requireDeviceId(*stage), StageCamState::STATIC});
  }
  for (const auto& speaker : getComponentsOfType<SpeakerAutoCutRole>()) {
    if (!speaker->isEnabled()) continue;
    // A speaker camera serves as a stage camera only while it reports such a state; otherwise it
    // is left out.
    if (auto camera = speaker->getStageCamState()) cameras.push_back(*camera);
  }
  return cameras;
}

// Chooses the lookup by the concrete type of the state. `role` may be null, in which case the
// dynamic casts on it fail and the fallbacks apply. A state of another type has no override.
std::optional<ProgramTimeOverride> AutoCutDeviceRegistry::getProgramTimeOverride(const State& state,
                                                                                 const AutoCutRole* role) const {
  if (auto stage = dynamic_cast<const StageState*>(&state)) {
    // For a stage shot the stage role's own override wins. If it has none, the speaker role on the
    // same device is asked, and its answer is final.
    if (auto fixed = getComponentOfType<StageAutoCutRole>(stage->deviceId())) {
      if (auto override = fixed->programTimeOverride()) return override;
    }
    if (auto speaker = getComponentOfType<SpeakerAutoCutRole>(stage->deviceId())) {
      return speaker->programTimeOverride();
    }
    return std::nullopt;
  }
  if (auto speaker = dynamic_cast<const SpeakerState*>(&state)) {
    return resolveSpeakerOverride(speaker->audioDeviceId(), role, false);
  }
  if (auto pip = dynamic_cast<const PIPState*>(&state)) return resolveSpeakerOverride(pip->audioDeviceId(), role, true);
  if (dynamic_cast<const PresentationState*>(&state)) return resolveOverride<PresentationAutoCutRole>(role);
  if (dynamic_cast<const AudienceState*>(&state)) return resolveOverride<AudienceAutoCutRole>(role);
  return std::nullopt;
}

std::optional<ProgramTimeOverride> AutoCutDeviceRegistry::resolveSpeakerOverride(std::int64_t audioDeviceId,
                                                                                 const AutoCutRole* role,
                                                                                 bool pip) const {
  auto of = [pip](const SpeakerAutoCutRole& camera) {
    return pip ? camera.pipProgramTimeOverride() : camera.programTimeOverride();
  };
  // The role on air or pre-selected decides alone, even without an override of its own.
  if (auto speaker = dynamic_cast<const SpeakerAutoCutRole*>(role)) return of(*speaker);
  // A given audio device is decided by its first available camera, and without an audio role or
  // camera there is no override. Only -1 goes on to the first registered speaker role.
  if (audioDeviceId != -1) {
    auto audio = getComponentOfType<AudioAutoCutRole>(audioDeviceId);
    if (!audio) return std::nullopt;
    auto cameras = audio->getAvailableSpeakerDevices();
    if (cameras.empty()) return std::nullopt;
    return of(*cameras.front());
  }
  auto speakers = getComponentsOfType<SpeakerAutoCutRole>();
  if (speakers.empty()) return std::nullopt;
  return of(*speakers.front());
}

// A role of the matching kind decides alone, even when it has no override. Otherwise the first
// registered role of that kind answers.
template <typename Role>
std::optional<ProgramTimeOverride> AutoCutDeviceRegistry::resolveOverride(const AutoCutRole* role) const {
  if (auto own = dynamic_cast<const Role*>(role)) return own->programTimeOverride();
  auto roles = getComponentsOfType<Role>();
  if (roles.empty()) return std::nullopt;
  return roles.front()->programTimeOverride();
}

// A camera whose wait has timed out counts as ready too, so one that never reports readiness does
// not hold its speaker back for good. Real readiness clears the pair, so a later loss starts a
// full new wait.
bool AutoCutDeviceRegistry::isSpeakerReady(const AudioAutoCutRole& audio, const SpeakerAutoCutRole& speaker,
                                           bool speaking) {
  if (speaker.isReadyForAutoCutSpeakerShot()) {
    if (audio.attachedDeviceId() && speaker.attachedDeviceId()) {
      clearReadinessState({*audio.attachedDeviceId(), *speaker.attachedDeviceId()});
    }
    return true;
  }
  return isReadinessTimedOut(audio, speaker, speaking);
}

bool AutoCutDeviceRegistry::isReadinessTimedOut(const AudioAutoCutRole& audio, const SpeakerAutoCutRole& speaker,
                                                bool speaking) {
  auto audioId = audio.attachedDeviceId();
  auto speakerId = speaker.attachedDeviceId();
  if (!audioId || !speakerId) {
    logger_.warn(
        "Speaker or audio component is not assigned to a device, cannot check readiness: audio device = %s / "
        "speaker device = %s",
        deviceText(audioId), deviceText(speakerId));
    return false;
  }
  SpeakerAssociation pair{*audioId, *speakerId};
  bool isStatic = contains(audio.staticSpeakerDeviceIds(), *speakerId);
  // A static camera waits only while its audio is speaking; silence resets the pair, and the next
  // speech starts from zero. Dynamic cameras keep their timer running either way.
  if (isStatic && !speaking) {
    clearReadinessState(pair);
    return false;
  }
  std::lock_guard lock(readinessMutex_);
  // The timeout sticks: the pair passes at once from now on, until it is cleared or pruned.
  if (timedOut_.contains(pair)) return true;
  auto now = stopwatch_.nanoTime();
  // try_emplace keeps an existing entry, so `since` is the first unready moment. First seen at
  // 100, the pair fails until now reaches 100 + kReadinessTimeoutNanos and passes from exactly
  // that value on.
  auto since = unreadySince_.try_emplace(pair, now).first->second;
  if (now - since < kReadinessTimeoutNanos) return false;
  // Moving the pair to timedOut_ takes it out of the delay calculation, which looks only at
  // unreadySince_.
  unreadySince_.erase(pair);
  timedOut_.insert(pair);
  return true;
}

void AutoCutDeviceRegistry::clearReadinessState(const SpeakerAssociation& pair) {
  std::lock_guard lock(readinessMutex_);
  unreadySince_.erase(pair);
  timedOut_.erase(pair);
}

void AutoCutDeviceRegistry::clearHeadTrackingReadinessState() {
  std::lock_guard lock(readinessMutex_);
  unreadySince_.clear();
  timedOut_.clear();
}

// Forgets the pairs of this audio whose camera is no longer among `cameras`, so a camera that
// comes back waits anew. Pairs of other audio devices stay; an empty list drops all pairs of this
// one.
void AutoCutDeviceRegistry::pruneStaleDynamicAssociations(
    const AudioAutoCutRole& audio, const std::vector<std::shared_ptr<SpeakerAutoCutRole>>& cameras) {
  auto audioId = audio.attachedDeviceId();
  if (!audioId) return;
  std::vector<std::int64_t> kept;
  for (const auto& camera : cameras) {
    if (auto id = camera->attachedDeviceId()) kept.push_back(*id);
  }
  auto stale = [&](const SpeakerAssociation& pair) {
    return pair.audioDeviceId == *audioId && !contains(kept, pair.speakerDeviceId);
  };
  std::lock_guard lock(readinessMutex_);
  std::erase_if(unreadySince_, [&](const auto& entry) { return stale(entry.first); });
  std::erase_if(timedOut_, stale);
}

std::optional<std::int64_t> AutoCutDeviceRegistry::getHeadTrackingReadinessTimeoutDelayNanos() const {
  std::lock_guard lock(readinessMutex_);
  if (unreadySince_.empty()) return std::nullopt;
  auto now = stopwatch_.nanoTime();
  std::int64_t smallest = INT64_MAX;
  for (const auto& [pair, since] : unreadySince_) {
    // An overdue pair that has not been checked yet gives 0 and not a negative delay. With start
    // times 100 and 120 and now at 130, the remaining waits are the timeout less 30 and less 10,
    // and the first is returned.
    smallest = std::min(smallest, std::max<std::int64_t>(0, since + kReadinessTimeoutNanos - now));
  }
  return smallest;
}

bool AutoCutDeviceRegistry::isAnyAudioDeviceDetectingAudienceSound() const {
  auto audios = getComponentsOfType<AudioAutoCutRole>();
  return std::any_of(audios.begin(), audios.end(), [](const auto& a) { return a->isDetectingAudienceSound(); });
}

// Only an enabled speaker role attached to one of the given devices counts, so an empty list gives
// false.
bool AutoCutDeviceRegistry::isAnyPersonDetected(const std::vector<std::int64_t>& deviceIds) const {
  auto speakers = getComponentsOfType<SpeakerAutoCutRole>();
  return std::any_of(speakers.begin(), speakers.end(), [&](const auto& s) {
    auto id = s->attachedDeviceId();
    return s->isEnabled() && s->isPersonDetected() && id && contains(deviceIds, *id);
  });
}

bool AutoCutDeviceRegistry::isAnySpeakerDeviceTracking() const {
  auto speakers = getComponentsOfType<SpeakerAutoCutRole>();
  return std::any_of(speakers.begin(), speakers.end(), [](const auto& s) { return s->isEnabled() && s->isTracking(); });
}

bool AutoCutDeviceRegistry::isAnySpeakerDeviceSpeakerFocus() const {
  auto speakers = getComponentsOfType<SpeakerAutoCutRole>();
  return std::any_of(speakers.begin(), speakers.end(),
                     [](const auto& s) { return s->isEnabled() && s->isSpeakerFocus(); });
}

}  // namespace tavo::autocut
