/*
 * Follows one audio analyser for a speaker microphone and turns its results into level updates and
 * auto cut events. The component listeners, the enabled switch and uninstalling all lead to
 * updateAudioAnalyzerAndAudioLine, which tears down the old subscription and line and builds new
 * ones if needed. Each result then updates the line, asks the shared filter who dominates, and
 * sends an event if label, device or dominance changed. The remaining methods answer queries from
 * the same analyser and line, and pick the speaker devices to cut to.
 */
#include "components/autocut/audio_auto_cut_component.h"

#include <algorithm>
#include <cmath>

#include "autocut/events/auto_cut_event.h"
#include "components/device_core.h"
#include "presets/active_preset.h"

namespace tavo::components {

using devices::AudioAnalyzerResult;
using devices::AudioAnalyzerRole;
using devices::BaseComponent;
using devices::sharedComponent;

namespace {

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// One default record is built on the first call and shared by every component of this type.
SettingsPtr AudioAutoCutComponent::getDefaultSettings() const {
  static const auto defaults = AudioAutoCutComponentSettingsRecord::of({});
  return defaults;
}

// The filter outlives this component, so the line has to be taken out here or it would stay
// behind.
AudioAutoCutComponent::~AudioAutoCutComponent() {
  std::lock_guard lock(mutex_);
  subscription_.cancel();
  if (auto line = audioLine_.load()) audio_.levels.removeLine(line);
}

// The base goes first because the update reads isEnabled(). The held analyser is passed back in,
// so disabling drops the line but keeps the analyser for the next enable.
void AudioAutoCutComponent::setEnabled(bool enabled) {
  BaseAutoCutComponent::setEnabled(enabled);
  updateAudioAnalyzerAndAudioLine(analyzer_.load());
}

void AudioAutoCutComponent::onSettingsChanged() {
  BaseAutoCutComponent::onSettingsChanged();
  // Converts decibels to amplitude once per settings change, not per result: -60 dB gives 10^-3 =
  // 0.001, and -40 dB gives 0.01.
  baseAmplitude_.store(std::pow(10.0, settings()->record().baseDecibels() / 20.0));
}

void AudioAutoCutComponent::onComponentUpdated(Component& component) {
  auto announced = sharedComponent<AudioAnalyzerRole>(component);
  // A repeated announcement of the held analyser must not replace its line and subscription.
  if (!announced || announced == analyzer_.load()) return;
  updateAudioAnalyzerAndAudioLine(std::move(announced));
  onStateChanged();
}

void AudioAutoCutComponent::onComponentRemoved(Component& component) {
  auto held = analyzer_.load();
  // The role is cast to Component so that both sides are compared as the same base, whatever the
  // class layout.
  if (!held || dynamic_cast<Component*>(held.get()) != &component) return;
  updateAudioAnalyzerAndAudioLine(nullptr);
  onStateChanged();
}

void AudioAutoCutComponent::onUninstall() {
  updateAudioAnalyzerAndAudioLine(nullptr);
  BaseAutoCutComponent::onUninstall();
}

void AudioAutoCutComponent::onPresetDeleted(std::int64_t presetId) {
  const auto held = settings();  // keeps the record alive if settings change meanwhile
  const auto& current = held->record();
  // The settings are replaced only if they name the preset, so other deletions cause no settings
  // change.
  if (contains(current.speakerPresets(), presetId)) {
    setSettings(AudioAutoCutComponentSettingsRecord::of(current.withoutPreset(presetId)));
  }
}

void AudioAutoCutComponent::onDeviceDeleted(std::int64_t deviceId) {
  const auto held = settings();  // keeps the record alive if settings change meanwhile
  const auto& current = held->record();
  if (contains(current.staticSpeakerDeviceIds(), deviceId)) {
    setSettings(AudioAutoCutComponentSettingsRecord::of(current.withoutStaticSpeakerDevice(deviceId)));
  }
}

// Rebuilds from scratch on every call. A null analyser or a disabled component ends with no line
// and no subscription.
void AudioAutoCutComponent::updateAudioAnalyzerAndAudioLine(std::shared_ptr<AudioAnalyzerRole> analyzer) {
  analyzer_.store(analyzer);
  runtime::Subscription previous;
  {
    // The subscription is moved out under the lock and cancelled after it, since a result being
    // handled may itself be waiting for mutex_.
    std::lock_guard lock(mutex_);
    previous = std::move(subscription_);
  }
  previous.cancel();
  // The slot empties before the filter forgets the line: a result still running may update it, but the filter
  // no longer names it.
  auto line = audioLine_.load();
  audioLine_.store(nullptr);
  if (line) audio_.levels.removeLine(line);
  if (!isEnabled() || !analyzer) return;

  auto device = getDevice();
  audioLine_.store(audio_.levels.addLine(device ? std::optional(device->getName()) : std::nullopt));
  // A weak pointer, so that the subscription does not keep the component alive; results arriving
  // after its end are dropped.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  auto subscription = analyzer->getUpdates().subscribe([weak](const AudioAnalyzerResult& result) {
    if (auto self = std::dynamic_pointer_cast<AudioAutoCutComponent>(weak.lock())) self->onAudioAnalyzerChanged(result);
  });
  std::lock_guard lock(mutex_);
  // Another call may have stored a different analyser since this one began, so the new
  // subscription is kept only while its analyser is still the held one.
  if (analyzer_.load() == analyzer) {
    subscription_ = std::move(subscription);
  } else {
    subscription.cancel();  // replaced meanwhile
  }
}

void AudioAutoCutComponent::onAudioAnalyzerChanged(const AudioAnalyzerResult& result) {
  bool dominant = false;
  auto device = getDevice();
  if (auto line = audioLine_.load()) {
    // Speech counts by its height above the base amplitude: 0.05 with a base of 0.001 gives 0.049,
    // and quieter speech goes below zero. Applause or any other label counts as 0, however loud.
    const double level =
        result.label == detection::audio::AudioLabel::SPEECH ? result.level - baseAmplitude_.load() : 0.0;
    line->updateLevel(device ? std::optional(device->getName()) : std::nullopt, level);
    // Asked after the update, so that the answer can take this result into account.
    dominant = audio_.levels.getDominantLine() == line;
  }
  if (!isEnabled() || !device) return;
  SentEvent event{result.label, device->getId(), dominant};
  {
    std::lock_guard lock(mutex_);
    // The level is not part of the event, so repeated SPEECH from a device that stays non-dominant
    // is sent once, and again when it becomes dominant.
    if (lastEvent_ == event) return;
    lastEvent_ = event;
  }
  // Sent after mutex_ is released, so a listener may call back into this component without a
  // deadlock.
  services_.autoCut.notify(std::make_shared<autocut::AudioEvent>(event.label, event.deviceId, event.dominant));
}

bool AudioAutoCutComponent::isDominantSpeaker() const {
  auto line = audioLine_.load();
  return isEnabled() && line && audio_.levels.getDominantLine() == line;
}

bool AudioAutoCutComponent::isOverriddenAsDominantSpeaker() const {
  auto line = audioLine_.load();
  return isEnabled() && line && audio_.levels.getDominantLineOverride() == line;
}

// Reads the analyser's current label, not the last event sent, and only when the settings ask for
// audience sounds.
bool AudioAutoCutComponent::isDetectingAudienceSound() const {
  if (!isEnabled() || !settings()->record().reactToAudienceSounds()) return false;
  auto analyzer = analyzer_.load();
  if (!analyzer) return false;
  const auto label = analyzer->currentLabel();
  return label == detection::audio::AudioLabel::APPLAUSE || label == detection::audio::AudioLabel::LAUGHTER;
}

// Does not depend on the component being enabled, because the analyser is kept while it is
// disabled.
std::optional<std::string> AudioAutoCutComponent::analyzerLabel() const {
  auto analyzer = analyzer_.load();
  if (!analyzer) return std::nullopt;
  return std::string(detection::audio::toString(analyzer->currentLabel()));
}

// Null also for a role that is disabled or sees no person, so callers need only one check.
std::shared_ptr<autocut::SpeakerAutoCutRole> AudioAutoCutComponent::enabledSpeakerRole(std::int64_t deviceId) const {
  auto role = services_.registry.getComponentOfType<autocut::SpeakerAutoCutRole>(deviceId);
  return role && role->isEnabled() && role->isPersonDetected() ? role : nullptr;
}

// Goes from the preset to the device it is active on, then requires that the preset has been
// applied and that tracking has held since.
std::shared_ptr<autocut::SpeakerAutoCutRole> AudioAutoCutComponent::speakerRoleHoldingPreset(
    std::int64_t presetId) const {
  auto deviceId = audio_.presets.getDeviceIdForActivePreset(presetId);
  if (!deviceId) return nullptr;
  auto active = audio_.presets.getActivePresets();
  // The device and the map come from separate calls, so the entry may be missing or empty by now.
  auto found = active->find(*deviceId);
  if (found == active->end() || !found->second || !found->second->hasBeenApplied() ||
      !found->second->isTrackingSinceUnapplied()) {
    return nullptr;
  }
  return enabledSpeakerRole(*deviceId);
}

// With no devices or presets configured, every enabled speaker role is offered, even without a
// detected person. Otherwise the configured devices come first, then those holding a configured
// preset, and both need a detected person. Nothing removes duplicates, so a device found by both
// ways is listed twice.
std::vector<std::shared_ptr<autocut::SpeakerAutoCutRole>> AudioAutoCutComponent::getAvailableSpeakerDevices() const {
  std::vector<std::shared_ptr<autocut::SpeakerAutoCutRole>> speakers;
  if (!isEnabled()) return speakers;
  // A copy, because the settings pointer it is read from lasts only for this statement.
  const auto record = settings()->record();
  if (record.staticSpeakerDeviceIds().empty() && record.speakerPresets().empty()) {
    for (auto& role : services_.registry.getComponentsOfType<autocut::SpeakerAutoCutRole>()) {
      if (role->isEnabled()) speakers.push_back(std::move(role));
    }
    return speakers;
  }
  for (auto deviceId : record.staticSpeakerDeviceIds()) {
    if (auto role = enabledSpeakerRole(deviceId)) speakers.push_back(std::move(role));
  }
  for (auto presetId : record.speakerPresets()) {
    if (auto role = speakerRoleHoldingPreset(presetId)) speakers.push_back(std::move(role));
  }
  return speakers;
}

// Warns about a missing analyser before asking whether it is enabled; nullopt means there is
// nothing to report.
std::optional<ComponentFeedback> AudioAutoCutComponent::roleCheck() const {
  auto analyzer = analyzer_.load();
  if (!analyzer) return ComponentFeedback{ComponentState::WARN, "Missing audio analyzer component"};
  if (!analyzer->isEnabled()) return ComponentFeedback{ComponentState::WARN, "Audio analyzer disabled"};
  return std::nullopt;
}

void registerAudioAutoCutComponent(ComponentFactory& factory, const AutoCutRoleServices& services,
                                   const AudioRoleServices& audio) {
  // The service structs are copied, but they hold references, so the preset service and level
  // filter must outlive the factory and its components.
  factory.registerComponent(ComponentId::AUTO_CUT_AUDIO, [services, audio]() -> std::shared_ptr<Component> {
    return std::make_shared<AudioAutoCutComponent>(services, audio);
  });
  factory.registerSettingsReader(ComponentId::AUTO_CUT_AUDIO, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return AudioAutoCutComponentSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components

// Explicitly instantiates the settings template for this record and component id, so its member
// definitions are emitted with this file.
template class tavo::devices::ShapedSettings<tavo::components::AudioAutoCutComponentSettings,
                                             tavo::devices::ComponentId::AUTO_CUT_AUDIO>;
