/*
 * Turns updates of a device's person tracker and lecture director into the tracking, detection and
 * focus flags, and notifies automatic cutting when tracking or focus changes. Component callbacks
 * first record the change in followed_, then refresh the flags from what is still followed. An
 * enabled lecture director decides tracking and focus; otherwise the tracker's target does.
 * Tracker updates arrive through one subscription, swapped under subscriptionMutex_. Readiness,
 * stage camera state and feedback are worked out on demand from the device, settings and presets.
 */
#include "components/autocut/speaker_auto_cut_component.h"

#include <algorithm>

#include "autocut/events/auto_cut_event.h"
#include "components/device_core.h"
#include "devices/devices_logger.h"
#include "presets/active_preset.h"
#include "tracking/person.h"
#include "tracking/person_tracker.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::devicesLogger;
using devices::directorComponent;
using devices::HeadTrackingDirectorComponent;
using devices::LectureDirectorRole;
using devices::LectureDirectorState;
using devices::PersonTrackerRole;

// The function-local static is built once, even under concurrent first calls, and the same record
// is shared by all instances.
SettingsPtr SpeakerAutoCutComponent::getDefaultSettings() const {
  static const auto defaults = SpeakerAutoCutComponentSettingsRecord::of({});
  return defaults;
}

SpeakerAutoCutComponent::~SpeakerAutoCutComponent() {
  std::lock_guard lock(subscriptionMutex_);
  subscription_.cancel();
}

// A repeated announcement of the tracker already held ends early, because its subscription still
// stands. One from the held lecture director is processed again.
void SpeakerAutoCutComponent::onComponentUpdated(Component& component) {
  auto followed = followed_.follow(component);
  if (!followed) return;
  if (followed->role == Followed::kRole<PersonTrackerRole>) {
    if (!followed->changed) return;
    updatePersonTracker(followed_.get<PersonTrackerRole>());
  } else {
    // Also the one held: its announcements carry its state changes.
    updateLectureDirector(followed_.get<LectureDirectorRole>());
  }
  onStateChanged();
}

// The component is forgotten before the update runs, so removing the lecture director falls back
// to the tracker instead of reading the director once more.
void SpeakerAutoCutComponent::onComponentRemoved(Component& component) {
  auto forgotten = followed_.forget(component);
  if (!forgotten) return;
  if (forgotten.role() == Followed::kRole<PersonTrackerRole>) {
    updatePersonTracker(nullptr);
  } else {
    updateLectureDirector(nullptr);
  }
}

// Forgetting comes before cancelling. A concurrent updatePersonTracker has then either stored its
// subscription, which the next call cancels, or finds its tracker no longer followed and cancels
// it itself.
void SpeakerAutoCutComponent::onUninstall() {
  if (auto tracker = followed_.get<PersonTrackerRole>()) (void)followed_.forget(*tracker);
  updatePersonTracker(nullptr);
  BaseAutoCutComponent::onUninstall();
}

// An id that is not listed leaves the settings untouched. Otherwise a new record without the id
// replaces the current one, which is never edited in place.
void SpeakerAutoCutComponent::onPresetDeleted(std::int64_t presetId) {
  const auto held = settings();  // keeps the record alive if settings change meanwhile
  const auto& current = held->record();
  const auto& ids = current.stagePresetIds();
  if (std::find(ids.begin(), ids.end(), presetId) == ids.end()) return;
  setSettings(SpeakerAutoCutComponentSettingsRecord::of(current.withoutPreset(presetId)));
}

// Ends the old subscription, then makes the new one without holding the mutex. The followed
// tracker can change in that gap, which is why it is compared again before the subscription is
// stored.
void SpeakerAutoCutComponent::updatePersonTracker(std::shared_ptr<PersonTrackerRole> tracker) {
  runtime::Subscription previous;
  {
    std::lock_guard lock(subscriptionMutex_);
    previous = std::move(subscription_);
  }
  previous.cancel();
  if (!tracker) return;
  // A weak pointer keeps the subscriber from prolonging this component's life; once the component
  // is gone, lock() gives null and the update is dropped.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  auto subscription =
      tracker->getTrackerUpdates().subscribe([weak](const std::shared_ptr<tracking::PersonTracker>& updated) {
        auto self = std::dynamic_pointer_cast<SpeakerAutoCutComponent>(weak.lock());
        if (self && updated) self->onPersonTrackerChanged(*updated);
      });
  std::lock_guard lock(subscriptionMutex_);
  if (followed_.get<PersonTrackerRole>() == tracker) {
    subscription_ = std::move(subscription);
  } else {
    subscription.cancel();  // replaced meanwhile
  }
}

// With an enabled director, no state or LOST gives neither tracking nor focus, the two blackboard
// states give both, and any other state gives tracking alone. Without one, the tracker's present
// state is applied at once rather than at its next update.
void SpeakerAutoCutComponent::updateLectureDirector(std::shared_ptr<LectureDirectorRole> director) {
  if (director && director->isEnabled()) {
    auto state = director->lectureState();
    const bool lost = !state || *state == LectureDirectorState::LOST;
    const bool focus =
        state && (*state == LectureDirectorState::BLACKBOARD || *state == LectureDirectorState::CONTINUOUS_BLACKBOARD);
    setTrackingSpeaker(!lost, focus);
    return;
  }
  auto tracker = followed_.get<PersonTrackerRole>();
  auto personTracker = tracker ? tracker->getPersonTracker() : nullptr;
  if (personTracker) {
    onPersonTrackerChanged(*personTracker);
  } else {
    personDetected_.store(false);
    setTrackingSpeaker(false, false);
  }
}

void SpeakerAutoCutComponent::onPersonTrackerChanged(const tracking::PersonTracker& tracker) {
  auto target = tracker.getTargetPerson();
  // Stored before the director check, so detection keeps following the tracker while a lecture
  // director decides the rest.
  personDetected_.store(tracker.hasPersons());
  auto director = followed_.get<LectureDirectorRole>();
  if (director && director->isEnabled()) return;  // the lecture director decides tracking and focus
  if (!target) {
    setTrackingSpeaker(false, false);
    return;
  }
  // A value of -1 means there is no unseen period and counts as 0 elapsed. Otherwise it is a start
  // time on the stopwatch's scale: 299 ms later the target is still tracked, at exactly 300 ms it
  // is not.
  const std::int64_t unseen = target->getBody().notSeenSince();
  const std::int64_t elapsed = unseen == -1 ? 0 : services_.stopwatch.nanoTime() - unseen;
  setTrackingSpeaker(elapsed < kUntrackedAfterNanos, false);
}

// The flags are exchanged before the enabled check, so they stay current while the role is
// disabled, though no event goes out. Two calls with (true, false) in a row send at most one
// event.
void SpeakerAutoCutComponent::setTrackingSpeaker(bool tracking, bool focus) {
  const bool wasTracking = trackingSpeaker_.exchange(tracking);
  const bool wasFocus = speakerFocus_.exchange(focus);
  if (!isEnabled() || (wasTracking == tracking && wasFocus == focus)) return;
  auto device = getDevice();
  if (!device) return;
  services_.autoCut.notify(std::make_shared<autocut::PersonTrackingEvent>(tracking, focus, device->getId()));
}

bool SpeakerAutoCutComponent::isPIPDefined() const {
  const auto& input = settings()->record().pipInput();
  return isEnabled() && input && input->find_first_not_of(" \t\r\n") != std::string::npos;
}

// Head tracking can only hold a shot back while it is enabled; a device without it, or with it
// disabled, is ready. No device means not ready.
bool SpeakerAutoCutComponent::isReadyForAutoCutSpeakerShot() const {
  auto device = getDevice();
  if (!device) return false;
  auto head = std::dynamic_pointer_cast<HeadTrackingDirectorComponent>(directorComponent(*device));
  if (!head || !head->isEnabled()) return true;
  return head->isReadyForAutoCut();
}

// An applied stage preset outranks blocking: with ids 8 and 7 listed and 7 applied, the answer is
// APPLIED without asking whether either is blocked.
std::optional<autocut::StageCam> SpeakerAutoCutComponent::getStageCamState() const {
  if (!isEnabled()) return std::nullopt;
  auto director = followed_.get<LectureDirectorRole>();
  if (director && director->isEnabled()) return std::nullopt;
  // Copied, so the list outlives the record that settings() returned.
  const auto ids = settings()->record().stagePresetIds();
  auto device = getDevice();
  if (ids.empty() || !device) return std::nullopt;
  const std::int64_t deviceId = device->getId();
  auto active = speaker_.presets.getActivePresets();
  if (auto found = active->find(deviceId); found != active->end() && found->second && found->second->isApplied() &&
                                           std::find(ids.begin(), ids.end(), found->second->getId()) != ids.end()) {
    return autocut::StageCam{deviceId, autocut::StageCamState::APPLIED};
  }
  auto state = unappliedStageCamState(ids);
  if (!state) return std::nullopt;
  return autocut::StageCam{deviceId, *state};
}

// The first stored, unblocked preset settles the answer as FREE. Unknown ids are logged and
// skipped: if 99 is unknown and 8 is blocked, the result is BLOCKED, while 99 alone gives none.
std::optional<autocut::StageCamState> SpeakerAutoCutComponent::unappliedStageCamState(
    const std::vector<std::int64_t>& presetIds) const {
  bool anyStored = false;
  for (auto id : presetIds) {
    auto preset = speaker_.findPreset(id);
    if (!preset) {
      devicesLogger().warn("Stage preset with ID %s not found", std::to_string(id));
      continue;
    }
    anyStored = true;
    if (!speaker_.presets.isPresetBlocked(*preset)) return autocut::StageCamState::FREE;
  }
  return anyStored ? std::optional(autocut::StageCamState::BLOCKED) : std::nullopt;
}

// The switcher input is checked first, so its feedback hides any tracker warning.
std::optional<ComponentFeedback> SpeakerAutoCutComponent::roleCheck() const {
  if (auto missing = switcherInputCheck()) return missing;
  auto tracker = followed_.get<PersonTrackerRole>();
  if (!tracker) return ComponentFeedback{ComponentState::WARN, "Missing person tracker component"};
  if (!tracker->isEnabled()) return ComponentFeedback{ComponentState::WARN, "Person tracker disabled"};
  return std::nullopt;
}

// The creator captures both service structs by value, but SpeakerRoleServices holds a reference to
// the preset service, which therefore has to outlive the factory and its components.
void registerSpeakerAutoCutComponent(ComponentFactory& factory, const AutoCutRoleServices& services,
                                     const SpeakerRoleServices& speaker) {
  factory.registerComponent(ComponentId::AUTO_CUT_SPEAKER, [services, speaker]() -> std::shared_ptr<Component> {
    return std::make_shared<SpeakerAutoCutComponent>(services, speaker);
  });
  // withPresetList runs before parsing so that documents with a single stagePresetId are still
  // read, 7 becoming the list {7}.
  factory.registerSettingsReader(ComponentId::AUTO_CUT_SPEAKER, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return SpeakerAutoCutComponentSettingsRecord::fromJson(SpeakerAutoCutComponentSettings::withPresetList(json));
  });
}

}  // namespace tavo::components

template class tavo::devices::ShapedSettings<tavo::components::SpeakerAutoCutComponentSettings,
                                             tavo::devices::ComponentId::AUTO_CUT_SPEAKER>;
