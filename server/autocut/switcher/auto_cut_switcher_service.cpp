/*
 * Turns an automatic cutting shot into a switcher input and a programme input back into a shot. In
 * the forward direction a state yields candidate roles, a filter drops those that cannot show it,
 * and one survivor is picked, by a random draw if there are several. A preview stores its pick in
 * a list shared under a mutex, and the next input lookup for an equal state consumes it, so
 * preview has to come before lookup for both to agree. The reverse direction walks the registry
 * for the role that owns a live input and rebuilds the state from that role's type and its
 * microphone.
 */
#include "autocut/switcher/auto_cut_switcher_service.h"

#include <algorithm>
#include <cctype>

#include "autocut/statemachine/shots.h"
#include "devices/device.h"
#include "switcher/switcher.h"
#include "switcher/switcher_errors.h"

namespace tavo::autocut {
namespace {

// Absent, empty and whitespace-only texts all count as blank, since all_of is true on an empty
// range. The lambda takes unsigned char because isspace is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
bool isBlank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Null when the state is another kind of shot, so callers use the result as a type test. The
// pointer borrows from the state and must not outlive it.
template <typename Shot>
const Shot* as(const State& state) {
  return dynamic_cast<const Shot*>(&state);
}

// The speaker a speaker or picture-in-picture shot names; none for other shots.
std::optional<std::int64_t> speakerOf(const State& state) {
  if (auto* speaker = as<SpeakerState>(state)) return speaker->audioDeviceId();
  if (auto* pip = as<PIPState>(state)) return pip->audioDeviceId();
  return std::nullopt;
}

template <typename Role>
bool is(const AutoCutRole& role) {
  return dynamic_cast<const Role*>(&role) != nullptr;
}

// Used only when a state names no particular device. The last line is the fallback for both
// remaining shots, so a new kind of state would be matched with speaker cameras unless it gets its
// own test above.
bool isOfStateKind(const State& state, const AutoCutRole& role) {
  if (as<AudienceState>(state)) return is<AudienceAutoCutRole>(role);
  if (as<PresentationState>(state)) return is<PresentationAutoCutRole>(role);
  if (as<StageState>(state)) return is<StageAutoCutRole>(role);
  return is<SpeakerAutoCutRole>(role);  // speaker and picture-in-picture
}

// The size test sees whether anything follows the opening bracket: two roles described as A and B
// give "[A, B]", and no roles give "[]".
std::string rolesText(const std::vector<std::shared_ptr<AutoCutRole>>& roles) {
  std::string text = "[";
  for (const auto& role : roles) {
    if (text.size() > 1) text += ", ";
    text += role->describe();
  }
  return text + "]";
}

bool isAppliedStageCam(const SpeakerAutoCutRole& speaker) {
  auto cam = speaker.getStageCamState();
  return cam && cam->state == StageCamState::APPLIED;
}

}  // namespace

// The connection is tested before the live inputs are read, so without a connected switcher no cut
// is attempted and the failure episode stays as it was.
AutoCutSwitcherService::CutOutcome AutoCutSwitcherService::cutToSwitcherInput(const std::string& input) {
  auto driver = c_.switcher.getSwitcher();
  if (!driver || driver->getConnectionStatus() != switcher::ConnectionStatus::CONNECTED) {
    logger_.warn("AutoCut cannot switch - Switcher not connected!");
    return CutOutcome::NOT_CONNECTED;
  }
  auto live = driver->getLiveInputs(switcher::LiveMode::PROGRAM);
  if (std::find(live.begin(), live.end(), input) != live.end()) return CutOutcome::ON_PROGRAMME;
  // A cut retried while the same failure repeats belongs to that failure's one line.
  logger_.write(cutFailures_.count() > 0 ? spdlog::level::debug : spdlog::level::info, "Switching to input %s", input);
  try {
    driver->setLiveMode(input, switcher::LiveMode::PROGRAM);
  } catch (const switcher::SwitcherTimeoutError& error) {
    // No answer says nothing about the cut: it counts as made, as a cut that went out without one did, and the
    // programme's echo tells.
    cutFailures_.failed(std::string("AutoCut took a cut the switcher did not answer as made: ") + error.what());
    return CutOutcome::ON_PROGRAMME;
  } catch (const std::exception& error) {
    cutFailures_.failed("AutoCut could not switch to input " + input + ": " + error.what());
    return CutOutcome::REFUSED;
  }
  cutFailures_.recovered();
  return CutOutcome::ON_PROGRAMME;
}

// None can mean three things: the role has no attached device, the device manager does not return
// one for the id, or the device has no input set.
std::optional<std::string> AutoCutSwitcherService::deviceInput(const AutoCutRole& role) const {
  auto id = role.attachedDeviceId();
  auto device = id ? c_.devices.getDevice(*id) : nullptr;
  return device ? device->getSwitcherInput() : std::nullopt;
}

// Gathers roles by identity only; whether they can be used is left to filterAvailableComponents.
// An id of -1 means "any", so SpeakerState 42 yields the cameras of microphone 42, while
// SpeakerState -1 falls through to the scan of the whole registry.
AutoCutSwitcherService::Roles AutoCutSwitcherService::getComponentsFromState(const State& state) const {
  Roles candidates;
  if (auto speaker = speakerOf(state); speaker && *speaker != -1) {
    if (auto audio = c_.registry.getComponentOfType<AudioAutoCutRole>(*speaker)) {
      for (auto& camera : audio->getAvailableSpeakerDevices()) candidates.push_back(std::move(camera));
    }
    // Returns even when empty: a named speaker without a microphone role or cameras must not widen
    // to somebody else's camera.
    return candidates;
  }
  if (auto* stage = as<StageState>(state); stage && stage->deviceId() != -1) {
    if (auto role = c_.registry.getComponentOfType<StageAutoCutRole>(stage->deviceId())) candidates.push_back(role);
    // A speaker camera may also serve as a stage camera, so the same device id is looked up under
    // both roles. The filter later keeps the speaker role only while its stage cam is applied.
    if (auto role = c_.registry.getComponentOfType<SpeakerAutoCutRole>(stage->deviceId())) {
      candidates.push_back(role);
    }
    return candidates;
  }
  for (const auto& role : *c_.registry.getComponents()) {
    if (isOfStateKind(state, *role)) candidates.push_back(role);
  }
  return candidates;
}

AutoCutSwitcherService::Roles AutoCutSwitcherService::filterAvailableComponents(const State& state,
                                                                                const Roles& candidates) const {
  // The comparison is with an optional: true for a speaker or picture-in-picture shot with id -1,
  // false for id 42 and also false for an audience shot, which has no id at all.
  const bool anySpeaker = speakerOf(state) == -1;
  Roles available;
  for (const auto& role : candidates) {
    if (!role->isEnabled() || !role->attachedDeviceId()) continue;
    auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(role.get());
    // Only an "any speaker" shot demands a detected person. A shot that names its speaker keeps
    // that speaker's cameras even when nobody is detected.
    if (anySpeaker && !(speaker && speaker->isPersonDetected())) continue;
    if (as<PIPState>(state)) {
      if (!speaker || !speaker->isPIPDefined()) continue;
    } else if (as<StageState>(state)) {
      if (speaker && !isAppliedStageCam(*speaker)) continue;
    } else if (isBlank(deviceInput(*role))) {
      continue;
    }
    available.push_back(role);
  }
  return available;
}

// Draws only when there is a real choice: none or one available role leaves the random source
// untouched, and three ask for nextInt(3), giving index 0, 1 or 2. Added draws would shift the
// sequence that a scripted source expects.
std::shared_ptr<AutoCutRole> AutoCutSwitcherService::selectComponent(const State& state) {
  auto available = filterAvailableComponents(state, getComponentsFromState(state));
  if (available.empty()) return nullptr;
  if (available.size() == 1) return available.front();
  return available[static_cast<std::size_t>(c_.random.nextInt(static_cast<std::int32_t>(available.size())))];
}

std::shared_ptr<AutoCutRole> AutoCutSwitcherService::previewSelectedComponent(const State& state) {
  auto role = selectComponent(state);
  if (!role) return nullptr;
  std::lock_guard lock(pendingMutex_);
  // Entries are matched by value, not by pointer, so an equal state built later finds the same
  // entry, and a second preview replaces the first instead of adding a duplicate.
  auto found =
      std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) { return entry.first->equals(state); });
  if (found != pending_.end()) {
    found->second = role;
  } else {
    // Keeps the state alive for as long as the entry exists. It requires that the state is already
    // owned by a shared_ptr; shared_from_this throws for one on the stack.
    pending_.emplace_back(state.shared_from_this(), role);
  }
  return role;
}

// Removes the selection whether or not it can still be used, so each preview serves one lookup at
// most. The lock covers just the list access and is released before the registry and devices are
// queried.
std::shared_ptr<AutoCutRole> AutoCutSwitcherService::takePendingSelection(const State& state) {
  std::shared_ptr<AutoCutRole> pending;
  {
    std::lock_guard lock(pendingMutex_);
    auto found =
        std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) { return entry.first->equals(state); });
    if (found == pending_.end()) return nullptr;
    pending = std::move(found->second);
    pending_.erase(found);
  }
  // Roles may have changed since the preview, for instance been disabled or lost their device, so
  // the pick is checked against a fresh filter. Null sends the caller on to a new selection.
  auto available = filterAvailableComponents(state, getComponentsFromState(state));
  return std::find(available.begin(), available.end(), pending) != available.end() ? pending : nullptr;
}

std::optional<std::string> AutoCutSwitcherService::getSwitcherInputFromState(const State& state) {
  auto role = takePendingSelection(state);
  if (!role) role = selectComponent(state);
  if (!role) {
    logger_.warn("There was no suitable component to cut to for AutoCut state %s. All registered components: %s",
                 state.toString(), rolesText(getComponentsFromState(state)));
    return std::nullopt;
  }
  std::optional<std::string> input;
  // A picture-in-picture shot has its own input on the speaker role, distinct from the input of
  // the camera device.
  if (as<PIPState>(state)) {
    if (auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(role.get())) input = speaker->pipInput();
  } else {
    input = deviceInput(*role);
  }
  // A stage role passes without an input of its own test; a blank one shows nothing.
  if (isBlank(input)) return std::nullopt;
  return input;
}

// The blank test comes first so that a blank programme input cannot match a role whose own input
// is equally blank.
bool AutoCutSwitcherService::matchesInput(const std::string& input, const State& state, const AutoCutRole& role) const {
  if (isBlank(input)) return false;
  if (as<PIPState>(state)) {
    auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(&role);
    return speaker && speaker->pipInput() == input;
  }
  return deviceInput(role) == input;
}

std::shared_ptr<AutoCutRole> AutoCutSwitcherService::getLiveComponentFromState(const State& state) {
  auto available = filterAvailableComponents(state, getComponentsFromState(state));
  if (available.empty()) return nullptr;
  auto driver = c_.switcher.getSwitcher();
  if (!driver) return nullptr;
  // The switcher's input order takes precedence over role order: a role on the first live input
  // wins over one on the second, whatever their places in the registry.
  for (const auto& input : driver->getLiveInputs(switcher::LiveMode::PROGRAM)) {
    for (const auto& role : available) {
      if (matchesInput(input, state, *role)) return role;
    }
  }
  return nullptr;
}

StatePtr AutoCutSwitcherService::getStateFromSwitcherInput() {
  auto driver = c_.switcher.getSwitcher();
  if (!driver) return nullptr;
  for (const auto& input : driver->getLiveInputs(switcher::LiveMode::PROGRAM)) {
    if (auto state = getStateFromSwitcherInput(input)) return state;
  }
  return nullptr;
}

StatePtr AutoCutSwitcherService::getStateFromSwitcherInput(const std::optional<std::string>& input) {
  if (isBlank(input)) return nullptr;
  // The first matching role in registry order decides. Within a role the device input is tried
  // before the picture-in-picture input, so a speaker camera with the same text for both is
  // reported as a speaker or stage shot.
  for (const auto& role : *c_.registry.getComponents()) {
    auto deviceId = role->attachedDeviceId();
    if (deviceId && deviceInput(*role) == input) {
      if (is<StageAutoCutRole>(*role)) return StageState::of(*deviceId);
      if (auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(role.get())) {
        return getStateFromLiveSpeakerComponent(*speaker, *deviceId);
      }
      if (is<AudienceAutoCutRole>(*role)) return AudienceState::make();
      if (is<PresentationAutoCutRole>(*role)) return PresentationState::make();
      return nullptr;  // a microphone's device
    }
    if (auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(role.get()); speaker && speaker->pipInput() == input) {
      return PIPState::of(getAudioDeviceIdForSpeakerComponent(*speaker));
    }
  }
  return nullptr;
}

// Mirrors the filter's rule for stage shots: a speaker camera with an applied stage cam is showing
// the stage, so it is reported under its own device id rather than its microphone's.
StatePtr AutoCutSwitcherService::getStateFromLiveSpeakerComponent(const SpeakerAutoCutRole& role,
                                                                  std::int64_t deviceId) const {
  if (isAppliedStageCam(role)) return StageState::of(deviceId);
  return SpeakerState::of(getAudioDeviceIdForSpeakerComponent(role));
}

std::int64_t AutoCutSwitcherService::getAudioDeviceIdForSpeakerComponent(const SpeakerAutoCutRole& role) const {
  for (const auto& audio : c_.registry.getComponentsOfType<AudioAutoCutRole>()) {
    auto cameras = audio->getAvailableSpeakerDevices();
    // Cameras are compared by address, so the role must be the very object the registry hands out,
    // not a copy. A microphone without an attached device is passed over and the search goes on;
    // -1, "any speaker", results when none fits.
    if (std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.get() == &role; })) {
      if (auto id = audio->attachedDeviceId()) return *id;
    }
  }
  return -1;
}

// Looser than filterAvailableComponents: person detection and an applied stage cam are not
// considered, so true does not promise that a selection will succeed now. It neither draws nor
// touches the pending selections.
bool AutoCutSwitcherService::hasDeviceWithDefinedSwitcherInput(const State& state) {
  for (const auto& role : getComponentsFromState(state)) {
    if (!role->isEnabled() || !role->attachedDeviceId()) continue;
    if (as<PIPState>(state)) {
      auto* speaker = dynamic_cast<const SpeakerAutoCutRole*>(role.get());
      if (speaker && speaker->isPIPDefined()) return true;
    } else if (!isBlank(deviceInput(*role))) {
      return true;
    }
  }
  return false;
}

bool AutoCutSwitcherService::isAnyLiveSpeakerDeviceDetectingAnyPerson() {
  return c_.registry.isAnyPersonDetected(c_.switcher.getLiveDeviceIds());
}

}  // namespace tavo::autocut
